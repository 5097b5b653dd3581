#include "src/windows.hpp"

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
    app.unminimize_window(kMainWindow);
    app.show_window(kMainWindow);
    app.focus_window(kMainWindow);
}

}  // namespace lexora
