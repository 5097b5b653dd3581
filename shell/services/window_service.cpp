// Service "window": what a page may do with the application's windows (see window.hpp for the
// close guard and file drops). Every operation takes an optional `label` (default: the calling
// window) and fails with "window not found: `<label>`" when no such window exists.
//   show, hide, set_focus, unminimize, internal_toggle_maximize → null
//   set_theme {value: "light" | "dark" | null} → null;  theme → "light" | "dark"
//   close → null (closes without asking the page again; the page decided already); destroy → null
//   is_visible, is_focused, is_minimized, is_maximized, is_fullscreen, is_decorated, is_resizable,
//   is_always_on_top, is_closable, is_minimizable, is_maximizable, is_enabled → bool
//   inner_position, outer_position → {x, y};  inner_size, outer_size → {width, height} (physical pixels)
//   scale_factor → number;  title → text;  get_all_windows → [labels]
//   current_monitor, primary_monitor → monitor | null;  available_monitors → [monitors]
//   monitor_from_point {x, y} → monitor | null;  cursor_position → {x, y} (physical pixels)
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "shell/desktop/desktop_frontend.hpp"
#include "shell/page_listeners.hpp"
#include "shell/services/register.hpp"
#include "shell/services/service.hpp"
#include "shell/services/window.hpp"
#include "shell/services/window_state.hpp"

namespace shell::services {

namespace {

// An explicit label wins over the calling window. Operations go through here first, so an unknown
// label gives an error instead of a call without effect.
std::string target_label(Call& c) {
    std::string label = opt_string(c, "label").value_or(c.window());
    if (!c.app.windows().exists(label)) throw ServiceError("window not found: `" + label + "`");
    return label;
}

WindowInfo info_of(Call& c) {
    std::string label = target_label(c);
    auto info = c.app.windows().get(label);
    // The lookup is separate from the one in target_label, so the result is tested again before it
    // is dereferenced. The caller gets a copy, which later changes to the window do not touch.
    if (!info) throw ServiceError("window not found: `" + label + "`");
    return *info;
}

// Runs fn on the stored record of the target window. A false answer from update_window becomes the
// same error as an unknown label.
void change(Call& c, const std::function<void(WindowInfo&)>& fn) {
    std::string label = target_label(c);
    if (!c.app.update_window(label, fn)) throw ServiceError("window not found: `" + label + "`");
}

// Closes a window for good; closing "main" ends the application.
void close_for_good(App& app, const std::string& label) {
    // Comes before close_window, so the state is saved while this window is still open.
    save_window_state(app);
    // Forgets what the page listened for, so a later window with the same label is not asked on
    // behalf of a page that is gone.
    page_listeners(app).clear_window(label);
    app.close_window(label);
    if (label == "main") app.exit(0);
}

// The right and bottom edges are outside: a monitor at x 0 with width 1920 holds 1919 but not
// 1920. Monitors side by side therefore do not both claim a pixel on their border.
bool contains(const Monitor& m, int x, int y) {
    return x >= m.x && y >= m.y && x < m.x + m.width && y < m.y + m.height;
}

}  // namespace

json monitor_json(const Monitor& m) {
    json position = {{"x", m.x}, {"y", m.y}};
    json size = {{"width", m.width}, {"height", m.height}};
    return {{"name", m.name}, {"position", position}, {"size", size},
            {"workArea", {{"position", position}, {"size", size}}}, {"scaleFactor", m.scale_factor}};
}

// True means that the event was sent, not that the page agreed; nothing here waits for its
// decision. The caller must then leave the window open.
bool ask_page_before_closing(App& app, const std::string& label, bool quit) {
    if (!page_listeners(app).listens(label, kCloseRequestedEvent)) return false;
    json payload{{"label", label}};
    // The key is left out for a plain close, so a page can tell the two cases apart by its
    // presence.
    if (quit) payload["quit"] = true;
    app.emit_to(label, kCloseRequestedEvent, payload);
    return true;
}

void register_window_service(App& app) {
    Service s("window");
    // Registers one yes/no operation. It uses s by reference, which is fine during registration,
    // while the handler keeps its own copy of read because it runs after this function has
    // returned.
    auto flag = [&s](const char* name, std::function<bool(const WindowInfo&)> read) {
        s.op(name, [read](Call& c) -> json { return read(info_of(c)); });
    };
    flag("is_visible", [](const WindowInfo& w) { return w.visible; });
    flag("is_focused", [](const WindowInfo& w) { return w.focused; });
    flag("is_minimized", [](const WindowInfo& w) { return w.minimized; });
    flag("is_maximized", [](const WindowInfo& w) { return w.maximized; });
    flag("is_fullscreen", [](const WindowInfo& w) { return w.fullscreen; });
    flag("is_decorated", [](const WindowInfo& w) { return w.options.decorations; });
    flag("is_resizable", [](const WindowInfo& w) { return w.options.resizable; });
    flag("is_always_on_top", [](const WindowInfo& w) { return w.options.always_on_top; });
    // The fixed answers also pass through info_of, so asking about an unknown window still fails.
    flag("is_closable", [](const WindowInfo&) { return true; });
    flag("is_minimizable", [](const WindowInfo&) { return true; });
    // Follows the same option that internal_toggle_maximize tests, so the answer agrees with what
    // that operation will do.
    flag("is_maximizable", [](const WindowInfo& w) { return w.options.resizable; });
    flag("is_enabled", [](const WindowInfo&) { return true; });

    s.op("title", [](Call& c) -> json { return info_of(c).options.title; });
    s.op("theme", [](Call& c) -> json {
        std::string t = info_of(c).theme;
        // An empty theme means that none is chosen, which is what set_theme stores for null; the
        // page still gets one of the two names.
        return t.empty() ? "light" : t;
    });
    s.op("scale_factor", [](Call& c) -> json { return info_of(c).scale_factor; });
    s.op("outer_position", [](Call& c) -> json {
        auto w = info_of(c);
        return {{"x", w.x}, {"y", w.y}};
    });
    s.op("inner_position", [](Call& c) -> json {
        auto w = info_of(c);
        return {{"x", w.x}, {"y", w.y}};
    });
    s.op("inner_size", [](Call& c) -> json {
        auto w = info_of(c);
        return {{"width", w.width}, {"height", w.height}};
    });
    s.op("outer_size", [](Call& c) -> json {
        auto w = info_of(c);
        return {{"width", w.width}, {"height", w.height}};
    });
    s.op("get_all_windows", [](Call& c) -> json { return c.app.windows().labels(); });

    s.op("available_monitors", [](Call& c) -> json {
        json out = json::array();
        for (auto& m : c.app.frontend().monitors()) out.push_back(monitor_json(m));
        return out;
    }, Run::Background);
    s.op("primary_monitor", [](Call& c) -> json {
        for (auto& m : c.app.frontend().monitors())
            if (m.primary) return monitor_json(m);
        // Null when the front end marks no monitor as primary.
        return nullptr;
    }, Run::Background);
    s.op("current_monitor", [](Call& c) -> json {
        auto w = info_of(c);
        auto ms = c.app.frontend().monitors();
        // The window's centre decides, not its corner. With x 1800 and width 400 the centre is at
        // 2000, so a window that starts on a 1920 wide monitor counts for the one to its right.
        for (auto& m : ms)
            if (contains(m, w.x + w.width / 2, w.y + w.height / 2)) return monitor_json(m);
        // A centre outside every monitor, as with a window pushed partly off the screen, falls
        // back to the first one listed; null is left for an empty list.
        return ms.empty() ? json() : monitor_json(ms.front());
    }, Run::Background);
    s.op("monitor_from_point", [](Call& c) -> json {
        const json& a = c.args();
        // The object test must come first, because the lookups that follow need an object with the
        // key present.
        if (!a.is_object() || !a.contains("x") || !a["x"].is_number()) invalid_arg(c, "x", "expected a number");
        if (!a.contains("y") || !a["y"].is_number()) invalid_arg(c, "y", "expected a number");
        // Fractions are cut off towards zero, so 1919.9 becomes 1919 and still falls on a monitor
        // 1920 wide.
        int x = static_cast<int>(a["x"].get<double>()), y = static_cast<int>(a["y"].get<double>());
        for (auto& m : c.app.frontend().monitors())
            if (contains(m, x, y)) return monitor_json(m);
        return nullptr;
    }, Run::Background);
    s.op("cursor_position", [](Call& c) -> json {
        auto p = c.app.frontend().cursor_position();
        // Fails rather than answering {0, 0}, which a page could not tell from a real position.
        if (!p) throw ServiceError("the cursor position is not available in this front end");
        return {{"x", p->first}, {"y", p->second}};
    }, Run::Background);

    s.op("show", [](Call& c) -> json {
        change(c, [](WindowInfo& w) { w.visible = true; });
        return nullptr;
    });
    s.op("hide", [](Call& c) -> json {
        std::string label = target_label(c);
        c.app.hide_window(label);
        return nullptr;
    });
    s.op("set_focus", [](Call& c) -> json {
        std::string label = target_label(c);
        c.app.focus_window(label);
        return nullptr;
    });
    s.op("unminimize", [](Call& c) -> json {
        change(c, [](WindowInfo& w) { w.minimized = false; });
        return nullptr;
    });
    s.op("internal_toggle_maximize", [](Call& c) -> json {
        change(c, [](WindowInfo& w) {
            // A window of fixed size stays as it is, and the call still answers null.
            if (w.options.resizable) w.maximized = !w.maximized;
        });
        return nullptr;
    });
    s.op("set_theme", [](Call& c) -> json {
        // Stays empty when "value" is absent or null, which clears an earlier choice. Other values
        // than the two names are refused before the window is touched.
        std::string theme;
        const json& a = c.args();
        if (a.is_object() && a.contains("value") && !a["value"].is_null()) {
            if (!a["value"].is_string() || (a["value"] != "light" && a["value"] != "dark"))
                invalid_arg(c, "value", "expected \"light\", \"dark\" or null");
            theme = a["value"];
        }
        change(c, [theme](WindowInfo& w) { w.theme = theme; });
        return nullptr;
    });
    s.op("close", [](Call& c) -> json {
        // Goes straight to closing without ask_page_before_closing. A page that answers the close
        // request by calling this would otherwise be asked again each time.
        close_for_good(c.app, target_label(c));
        return nullptr;
    });
    s.op("destroy", [](Call& c) -> json {
        // Same path as "close", including the saved state and the end of the application for
        // "main".
        close_for_good(c.app, target_label(c));
        return nullptr;
    });
    s.install(app);

    // The close guard: a page that listens decides (see window.hpp).
    App* a = &app;
    // The handler outlives this function, so it holds a pointer to the application, which must
    // exist as long as the handler can be called.
    app.on_close_requested([a](const std::string& label) { return ask_page_before_closing(*a, label); });

    // File drops need a web view, which the desktop front end hands over for its windows; with
    // another front end this step is skipped.
    if (is_desktop_frontend(app.frontend())) {
        on_desktop_window(app.frontend(), [a](const std::string& label, void*, void* web_view) {
            // The label is copied into the drop handler, because the reference passed in need not
            // last until a file is dragged. Events go to that window alone.
            take_file_drops(web_view, [a, label](const std::string& event, const json& payload) {
                a->emit_to(label, event, payload);
            });
        });
    }
}

}  // namespace shell::services
