/*
 * Carries window geometry and flags from one run to the next through a JSON object keyed by window
 * label. Restoring copies an entry into the window registry, when a window is created or on
 * request; saving goes the other way, merging the registry into what the file already holds. Sizes
 * are logical in the file and in the window's options but physical in the live window, so both
 * directions convert by the scale factor. The registered callbacks keep a raw pointer to the App,
 * which must outlive them.
 */
#include <algorithm>
#include <mutex>

#include "shell/desktop_entry.hpp"
#include "shell/strict_json.hpp"
#include "shell/services/register.hpp"
#include "shell/services/service.hpp"
#include "shell/services/window_state.hpp"

namespace shell::services {

namespace {

// Makes the read, merge and write of a save one step, so that concurrent saves cannot drop each
// other's entries. It is not recursive: code holding it must not call save or restore.
std::mutex g_file_mutex;

std::filesystem::path state_file(const App& app) { return app.paths().config / kWindowStateFile; }

// The result is an object in either case, so callers can look up labels without checking its type;
// a file holding `[]` counts as empty.
json read_states(const App& app) {
    std::string text = read_text_file(state_file(app));
    if (text.empty()) return json::object();
    try {
        json j = parse_json_limited(text);
        if (j.is_object()) return j;
    } catch (const json::exception&) {
    }
    return json::object();  // an unreadable file is replaced by the next save
}

template <class T>
bool read_number(const json& entry, const char* key, T& out) {
    // The key is tested first because `[]` on a const json must not be given a missing key. On
    // false, `out` stays untouched.
    if (!entry.contains(key) || !entry[key].is_number()) return false;
    out = entry[key].get<T>();
    return true;
}

}  // namespace

bool restore_window_state(App& app, const std::string& label) {
    if (label == kWindowStateExcluded || app.paths().config.empty()) return false;
    json states;
    {
        std::lock_guard lock(g_file_mutex);
        states = read_states(app);
    }
    if (!states.contains(label) || !states[label].is_object()) return false;
    const json& e = states[label];
    return app.windows().update(label, [&e](WindowInfo& w) {
        double width = 0, height = 0;
        if (read_number(e, "width", width) && read_number(e, "height", height) && width > 0 && height > 0) {
            // The minimum may have grown since the save: a saved 300 with a minimum of 400 gives
            // 400.
            width = std::max(width, w.options.min_width);
            height = std::max(height, w.options.min_height);
            w.options.width = width;
            w.options.height = height;
            // At scale 1.5, a logical 800 becomes 1200 physical pixels; fractions are cut off.
            w.width = static_cast<int>(width * w.scale_factor);
            w.height = static_cast<int>(height * w.scale_factor);
        }
        int x = 0, y = 0;
        if (read_number(e, "x", x) && read_number(e, "y", y)) {
            w.x = x;
            w.y = y;
            w.options.position = std::make_pair(x, y);
        }
        if (e.contains("maximized") && e["maximized"].is_boolean()) w.maximized = e["maximized"];
        if (e.contains("fullscreen") && e["fullscreen"].is_boolean()) w.fullscreen = e["fullscreen"];
        if (e.contains("decorated") && e["decorated"].is_boolean()) w.options.decorations = e["decorated"];
        // visibility is left as the window was created
    });
}

void save_window_state(App& app) {
    if (app.paths().config.empty()) return;
    std::lock_guard lock(g_file_mutex);
    json states = read_states(app);
    for (auto& label : app.windows().labels()) {
        if (label == kWindowStateExcluded) continue;
        auto w = app.windows().get(label);
        // A window can vanish between listing the labels and this lookup.
        if (!w) continue;
        double scale = w->scale_factor > 0 ? w->scale_factor : 1.0;
        json entry = {{"width", w->width / scale},     {"height", w->height / scale},
                      {"x", w->x},                     {"y", w->y},
                      {"maximized", w->maximized},     {"decorated", w->options.decorations},
                      {"fullscreen", w->fullscreen}};
        // A maximized or fullscreen window keeps the size it will return to.
        if ((w->maximized || w->fullscreen) && states.contains(label) && states[label].is_object()) {
            // A window saved at 800 by 700 and then maximized keeps those numbers, with
            // `maximized` true. Without an earlier entry, the current size is stored.
            for (const char* key : {"width", "height", "x", "y"})
                if (states[label].contains(key)) entry[key] = states[label][key];
        }
        states[label] = entry;
    }
    states.erase(kWindowStateExcluded);
    try {
        std::error_code ec;
        std::filesystem::create_directories(app.paths().config, ec);
        write_file_atomically(state_file(app), states.dump(2) + "\n");
    } catch (const std::exception& e) {
        app.warn(std::string("could not save the window state: ") + e.what());
    }
}

void register_window_state_service(App& app) {
    Service s("window-state");
    s.op("save_window_state", [](Call& c) -> json {
        save_window_state(c.app);
        return nullptr;
    });
    s.op("restore_state", [](Call& c) -> json {
        std::string label = opt_string(c, "label").value_or(c.window());
        if (!c.app.windows().exists(label)) throw ServiceError("window not found: `" + label + "`");
        // Having no saved state is no error: the update is skipped and the answer is still null.
        if (restore_window_state(c.app, label)) c.app.update_window(label, [](WindowInfo&) {});
        return nullptr;
    });
    s.install(app);

    App* a = &app;
    app.on_window_created([a](const std::string& label) { restore_window_state(*a, label); });
    app.observe_run_events([a](RunEvent event, const std::string&) {
        // A save sees just the windows still registered, so it hangs on the request; once a label
        // is gone, its older entry stays as it was.
        if (event == RunEvent::ExitRequested || event == RunEvent::WindowCloseRequested) save_window_state(*a);
    });
}

}  // namespace shell::services
