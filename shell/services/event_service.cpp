// Service "event": events from a page through the command channel (the bridge also carries them
// directly). Events reach every page anyway, so listening needs no bookkeeping here.
//   emit    {event, payload?} → null                    (every window and backend listener)
//   emit_to {target, event, payload?} → null            target: a window label, or {label}
//   listen  {event} → listener id    unlisten {event, eventId} → null
#include <atomic>

#include "shell/page_listeners.hpp"
#include "shell/services/register.hpp"
#include "shell/services/service.hpp"

namespace shell::services {

namespace {
std::string event_name(Call& c) {
    std::string name = arg_string(c, "event");
    if (name.empty()) invalid_arg(c, "event", "the event name is empty");
    return name;
}
json payload_of(Call& c) {
    const json& a = c.args();
    return a.is_object() && a.contains("payload") ? a["payload"] : json();
}
}  // namespace

void register_event_service(App& app) {
    Service s("event");
    s.op("emit", [](Call& c) -> json {
        c.app.emit(event_name(c), payload_of(c));
        return nullptr;
    });
    s.op("emit_to", [](Call& c) -> json {
        json target = arg_value(c, "target");
        std::string label;
        if (target.is_string()) label = target.get<std::string>();
        else if (target.is_object() && target.contains("label") && target["label"].is_string()) label = target["label"];
        else invalid_arg(c, "target", "expected a window label or {label}");
        c.app.emit_to(label, event_name(c), payload_of(c));
        return nullptr;
    });
    s.op("listen", [](Call& c) -> json {
        static std::atomic<std::uint64_t> next{1};
        std::string name = event_name(c);
        std::uint64_t id = next++;
        page_listeners(c.app).add(c.window(), name, id);  // lets services see who listens
        return id;
    });
    s.op("unlisten", [](Call& c) -> json {
        if (auto id = opt_u64(c, "eventId")) page_listeners(c.app).remove(c.window(), *id);
        return nullptr;
    });
    s.install(app);
}

}  // namespace shell::services
