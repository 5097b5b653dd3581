#include "src/windows.hpp"

#include "src/errors.hpp"

namespace lexora {

shell::WindowOptions main_window_options(bool hidden) {
    shell::WindowOptions o;
    o.label = kMainWindow;
    o.url = "index.html";
    o.title = "Lexora AI";
    o.width = o.min_width = 800;
    o.height = o.min_height = 700;
    o.visible = !hidden;
    return o;
}

void show_main_window(shell::App& app) {
    if (!app.windows().exists(kMainWindow)) return;
    // Each step is tried even when an earlier one failed (the window may close meanwhile).
    if (!app.unminimize_window(kMainWindow)) log_error(Error("the window `main` could not be unminimized"));
    if (!app.show_window(kMainWindow)) log_error(Error("the window `main` could not be shown"));
    if (!app.focus_window(kMainWindow)) log_error(Error("the window `main` could not be focused"));
}

}  // namespace lexora
