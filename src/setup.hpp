#pragma once
#include "shell/app.hpp"

namespace lexora {

// The setup hook: runs once before the event loop. A step that fails is logged and said (see
// src/start_report.hpp) and start-up goes on: a full disk or a folder that cannot be made never
// keeps the user from the application. `owns_working_folders`: this process holds the working
// folders' lock, so it alone recovers the recordings left in them and cleans them.
void setup_app(shell::App& app, bool owns_working_folders = true);

}  // namespace lexora
