#pragma once
// Backend side of the event bus: listeners registered by name, called on the emitting thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "shell/json.hpp"

namespace shell {

using EventHandler = std::function<void(const json& payload)>;
using ListenerId = std::uint64_t;

class EventListeners {
public:
    ListenerId listen(const std::string& event, EventHandler handler, bool once = false);
    void unlisten(ListenerId id);
    // Calls every listener of the event; one-shot listeners are removed before they run,
    // so a one-shot listener runs at most once even when two threads emit together.
    void dispatch(const std::string& event, const json& payload);

private:
    struct Listener {
        ListenerId id;
        std::string event;
        EventHandler handler;
        bool once;
    };
    std::mutex mutex_;
    std::vector<Listener> listeners_;
    std::atomic<ListenerId> next_id_{1};
};

}  // namespace shell
