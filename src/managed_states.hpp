#pragma once
#include "shell/app.hpp"

namespace lexora {

// Puts the states that the shell manages for the whole process (tray, keep-awake) under its
// management; called once at start, before the services and the setup hook.
void register_managed_states(shell::App& app);

}  // namespace lexora
