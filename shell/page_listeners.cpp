/*
 * Records under a mutex which window listens for which event, keyed by listener id, with one
 * record per application.
 */
#include "shell/page_listeners.hpp"

namespace shell {

void PageListeners::add(const std::string& window, const std::string& event, std::uint64_t id) {
    std::lock_guard lock(mutex_);
    entries_[id] = {window, event};
}

void PageListeners::remove(const std::string& window, std::uint64_t id) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(id);
    // A window can drop only its own entries; an id held by another window is ignored.
    if (it != entries_.end() && it->second.window == window) entries_.erase(it);
}

void PageListeners::clear_window(const std::string& window) {
    std::lock_guard lock(mutex_);
    // erase returns the next valid iterator, so the loop advances only when it keeps an entry.
    for (auto it = entries_.begin(); it != entries_.end();) it = it->second.window == window ? entries_.erase(it) : std::next(it);
}

bool PageListeners::listens(const std::string& window, const std::string& event) const {
    std::lock_guard lock(mutex_);
    for (auto& [id, e] : entries_)
        if (e.window == window && e.event == event) return true;
    return false;
}

PageListeners& page_listeners(App& app) {
    // The lock spans lookup and creation, so two first callers cannot each make a record.
    static std::mutex create_mutex;
    std::lock_guard lock(create_mutex);
    auto state = app.try_state<PageListeners>();
    if (!state) {
        state = std::make_shared<PageListeners>();
        app.manage(state);
    }
    return *state;
}

}  // namespace shell
