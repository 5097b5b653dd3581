#pragma once
// Keep-awake: named requests ("record", "queue", "background") that keep the display on and/or
// the system from sleeping when idle. The union of the flags of all tags is sent, one message per
// change, to the "keepawake" worker thread, which alone holds the inhibitors of the desktop:
// org.freedesktop.ScreenSaver.Inhibit on the session bus for the display and a logind
// Inhibit("idle:sleep", ..., "block") descriptor on the system bus for idle.
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "shell/json.hpp"

namespace lexora {

struct KeepAwakeFlags {
    bool display = false;
    bool idle = false;
    bool operator==(const KeepAwakeFlags&) const = default;
};

// Decodes {"display":bool,"idle":bool} (members optional) or [display, idle] (at most two
// booleans); throws DecodeError naming "struct Flags" otherwise.
KeepAwakeFlags decode_keepawake_flags(const shell::json& v);

// What the worker does with the operating system. A request may partly succeed; whatever was
// acquired is held until the next message.
class Inhibitor {
public:
    virtual ~Inhibitor() = default;
    // Holds what `flags` ask for; throws lexora::Error with the system's text for a part that failed
    // (the parts that succeeded stay held).
    virtual void acquire(KeepAwakeFlags flags) = 0;
    virtual void release() = 0;  // releases whatever is held
};

// The desktop inhibitor. Empty addresses mean the user's session bus and the system bus.
struct DesktopInhibitorOptions {
    std::string session_bus_address;
    std::string system_bus_address;
    std::string app_name = "Lexora AI";
    std::string reason = "Lexora AI is recording or transcribing";
};
std::unique_ptr<Inhibitor> make_desktop_inhibitor(DesktopInhibitorOptions options = {});

class KeepAwake {
public:
    // Starts the "keepawake" worker; throws lexora::Error "failed to spawn the keepawake thread".
    explicit KeepAwake(std::unique_ptr<Inhibitor> inhibitor);
    ~KeepAwake();  // closes the channel; the worker releases and ends
    KeepAwake(const KeepAwake&) = delete;
    KeepAwake& operator=(const KeepAwake&) = delete;

    void start(const std::string& tag, KeepAwakeFlags flags);
    void stop(const std::string& tag);

    // Number of messages the worker has finished (tests poll it).
    std::size_t handled() const;

private:
    using Message = std::optional<KeepAwakeFlags>;  // nothing: release
    void apply_locked();
    void send(Message message);
    void worker();

    std::mutex map_mutex_;
    std::map<std::string, KeepAwakeFlags> requests_;

    mutable std::mutex channel_mutex_;
    std::condition_variable channel_cv_;
    std::deque<Message> queue_;
    bool closed_ = false;
    std::size_t handled_ = 0;

    std::unique_ptr<Inhibitor> inhibitor_;
    std::thread thread_;
};

}  // namespace lexora
