/*
 * Links the page's autostart calls to the desktop-entry helpers through three small functions that
 * pass on the manifest's identifier, so that enabling, disabling and asking concern the same
 * entry.
 */
#include "shell/desktop_entry.hpp"
#include "shell/services/autostart.hpp"
#include "shell/services/register.hpp"
#include "shell/services/service.hpp"

namespace shell::services {

bool autostart_enabled(const App& app) { return autostart_is_enabled(app.manifest().identifier); }

void enable_autostart(const App& app) {
    autostart_enable(app.manifest().identifier, app.manifest().product_name, current_executable(), {kAutostartArg});
}

void disable_autostart(const App& app) { autostart_disable(app.manifest().identifier); }

void register_autostart_service(App& app) {
    Service s("autostart");
    // null only means success; a failure leaves as the exception of enable_autostart, which is not
    // caught here.
    s.op("enable", [](Call& c) -> json {
        enable_autostart(c.app);
        return nullptr;
    }, Run::Background);
    s.op("disable", [](Call& c) -> json {
        disable_autostart(c.app);
        return nullptr;
    }, Run::Background);
    s.op("is_enabled", [](Call& c) -> json { return autostart_enabled(c.app); }, Run::Background);
    s.install(app);
}

}  // namespace shell::services
