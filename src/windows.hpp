#pragma once
// The application's own windows.
#include "shell/app.hpp"

namespace lexora {

inline constexpr const char* kMainWindow = "main";

shell::WindowOptions main_window_options(bool hidden);
// Unminimises, shows and focuses the main window; a missing window is ignored.
void show_main_window(shell::App& app);

}  // namespace lexora
