/*
 * Hands the tray state and then the keep-awake state to the app, and passes a failure of the
 * keep-awake part to end_start.
 */
#include "src/managed_states.hpp"

#include "src/keepawake.hpp"
#include "src/start_report.hpp"
#include "src/tray.hpp"

namespace lexora {

void register_managed_states(shell::App& app) {
    app.manage(std::make_shared<TrayState>(make_default_tray_host(app)));
    try {
        app.manage(std::make_shared<KeepAwake>(make_desktop_inhibitor()));
    } catch (const std::exception& e) {
        end_start("", e.what(), 101);  // "failed to spawn the keepawake thread"
    }
}

}  // namespace lexora
