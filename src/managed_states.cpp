#include "src/managed_states.hpp"

#include <cstdio>
#include <cstdlib>

#include "src/keepawake.hpp"
#include "src/tray.hpp"

namespace lexora {

void register_managed_states(shell::App& app) {
    app.manage(std::make_shared<TrayState>(make_default_tray_host(app)));
    try {
        app.manage(std::make_shared<KeepAwake>(make_desktop_inhibitor()));
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());  // "failed to spawn the keepawake thread"
        std::fflush(stderr);
        std::_Exit(101);
    }
}

}  // namespace lexora
