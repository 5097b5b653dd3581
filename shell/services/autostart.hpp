#pragma once
// Autostart at sign-in (service "autostart"): the XDG autostart entry
// "$XDG_CONFIG_HOME/autostart/<identifier>.desktop", which starts the running executable with
// the single argument "--hidden".
//   enable → null   disable → null   is_enabled → bool
#include "shell/app.hpp"

namespace shell::services {

inline constexpr const char* kAutostartArg = "--hidden";

void register_autostart_service(App& app);
bool autostart_enabled(const App& app);  // throws std::runtime_error when it cannot tell
// (Re)writes the entry for the executable that runs now; throws std::runtime_error.
void enable_autostart(const App& app);
void disable_autostart(const App& app);

}  // namespace shell::services
