#pragma once
// The window registry: every window the application has, by label, with the state the
// front ends show (visibility, geometry, flags). The registry is the source of truth; a
// front end mirrors it onto real windows (desktop) or keeps it as is (browser front end).
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace shell {

struct WindowOptions {
    std::string label;
    std::string url = "index.html";
    std::string title;
    double width = 800, height = 600;         // logical pixels
    double min_width = 0, min_height = 0;     // 0: no minimum
    bool visible = true;
    bool focusable = true;
    bool always_on_top = false;
    bool visible_on_all_workspaces = false;
    bool skip_taskbar = false;
    bool transparent = false;
    bool decorations = true;
    bool resizable = true;
    bool shadow = true;
    std::optional<std::pair<int, int>> position;  // outer position, physical pixels; none: centred
};

struct WindowInfo {
    WindowOptions options;
    bool visible = false;
    bool focused = false;
    bool minimized = false;
    bool maximized = false;
    bool fullscreen = false;
    int x = 0, y = 0;                  // outer position, physical pixels
    int width = 0, height = 0;         // inner size, physical pixels
    double scale_factor = 1.0;
    std::string theme;                 // "", "light" or "dark"
};

struct Monitor {
    std::string name;
    int x = 0, y = 0, width = 1920, height = 1080;  // physical pixels
    double scale_factor = 1.0;
    bool primary = false;  // the desktop's primary monitor
};

class WindowRegistry {
public:
    // Adds a window; false when the label is taken.
    bool add(const WindowOptions& options);
    bool remove(const std::string& label);
    bool exists(const std::string& label) const;
    std::optional<WindowInfo> get(const std::string& label) const;
    std::vector<std::string> labels() const;
    // Applies a change under the lock; false when no such window.
    bool update(const std::string& label, const std::function<void(WindowInfo&)>& change);

private:
    mutable std::mutex mutex_;
    std::map<std::string, WindowInfo> windows_;
};

}  // namespace shell
