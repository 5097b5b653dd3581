#pragma once
// Which pages listen for which events: pages announce their listeners through
// "plugin:event|listen" / "plugin:event|unlisten". Events reach every page anyway; the record lets
// a service ask whether a window's page will act on an event (for example the close guard, which
// only holds a close back when the page listens for "window://close-requested").
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

#include "shell/app.hpp"

namespace shell {

class PageListeners {
public:
    void add(const std::string& window, const std::string& event, std::uint64_t id);
    void remove(const std::string& window, std::uint64_t id);
    void clear_window(const std::string& window);
    bool listens(const std::string& window, const std::string& event) const;

private:
    struct Entry {
        std::string window, event;
    };
    mutable std::mutex mutex_;
    std::map<std::uint64_t, Entry> entries_;
};

// The application's record (created on first use, kept as a managed state).
PageListeners& page_listeners(App& app);

}  // namespace shell
