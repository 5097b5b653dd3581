/*
 * Keeps handlers by event name and runs them on the dispatching thread, under a mutex that guards
 * the list but not the handlers' run.
 */
#include "shell/events.hpp"

#include <algorithm>

namespace shell {

ListenerId EventListeners::listen(const std::string& event, EventHandler handler, bool once) {
    ListenerId id = next_id_++;
    std::lock_guard lock(mutex_);
    listeners_.push_back({id, event, std::move(handler), once});
    return id;
}

void EventListeners::unlisten(ListenerId id) {
    std::lock_guard lock(mutex_);
    std::erase_if(listeners_, [id](const Listener& l) { return l.id == id; });
}

void EventListeners::dispatch(const std::string& event, const json& payload) {
    // Handlers are copied out and run without the mutex, so they may call listen or unlisten
    // themselves.
    std::vector<EventHandler> due;
    {
        std::lock_guard lock(mutex_);
        for (auto& l : listeners_)
            if (l.event == event) due.push_back(l.handler);
        std::erase_if(listeners_, [&](const Listener& l) { return l.once && l.event == event; });
    }
    for (auto& handler : due) handler(payload);
}

}  // namespace shell
