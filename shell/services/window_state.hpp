#pragma once
// Window-state persistence (service "window-state"): the file ".window-state.json" in the
// configuration folder keeps, per window label, the size (logical pixels), the outer position
// (physical pixels), and whether the window is maximized, decorated and fullscreen:
//   {"main": {"width": 800, "height": 700, "x": 10, "y": 20, "maximized": false,
//             "decorated": true, "fullscreen": false}}
// Visibility is never saved nor restored (a start with "--hidden" stays hidden), and the prompt
// window "meeting-prompt" never takes part. A window's saved state is applied when it is created;
// the states are saved when a window closes and when the application exits.
//   restore_state {label} → null (applies the saved state to that window again)
//   save_window_state → null (writes the file now)
#include <string>

#include "shell/app.hpp"

namespace shell::services {

inline constexpr const char* kWindowStateFile = ".window-state.json";
inline constexpr const char* kWindowStateExcluded = "meeting-prompt";

void register_window_state_service(App& app);
// Writes the state of every open window (except the excluded one); entries of windows that are
// not open are kept. Failures are reported on stderr and otherwise ignored.
void save_window_state(App& app);
// Applies the saved state of one window to the registry; false when there is none.
bool restore_window_state(App& app, const std::string& label);

}  // namespace shell::services
