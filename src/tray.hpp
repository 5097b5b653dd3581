#pragma once
// The tray icon: one icon "main" with the menu show / hide / quit, switched on and off and
// relabelled by `set_tray`. On the desktop it is an application indicator
// (libayatana-appindicator: a StatusNotifierItem, or an XEmbed tray icon where only that host
// exists). Indicator hosts open the menu on every click and report no left click, so the menu's
// "show" item is how the window comes back there.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "shell/app.hpp"
#include "shell/json.hpp"

namespace lexora {

struct TrayLabels {
    std::string show, hide, quit;
    bool operator==(const TrayLabels&) const = default;
};

// Decodes {"show","hide","quit"} (other members ignored) or an array of exactly three strings;
// throws DecodeError naming "struct TrayLabels" otherwise.
TrayLabels decode_tray_labels(const shell::json& v);

enum class TrayClick { LeftUp, LeftDown, Right, Middle, Double, Enter, Move, Leave };

// One icon in the notification area; destroying it removes the icon, its menu and its handlers.
class TrayIcon {
public:
    virtual ~TrayIcon() = default;
    virtual void set_menu(const TrayLabels& labels) = 0;  // throws lexora::Error
};

struct TrayIconSpec {
    std::string id;        // "main"
    std::string icon_png;  // PNG bytes of the application's icon
    std::string tooltip;   // "Lexora AI"
    TrayLabels labels;
    std::function<void(const std::string& item)> on_menu;
    std::function<void(TrayClick)> on_click;
};

// Where icons are made. Throws lexora::Error when no icon can be created (no tray host).
class TrayHost {
public:
    virtual ~TrayHost() = default;
    virtual std::unique_ptr<TrayIcon> create(const TrayIconSpec& request) = 0;
};

// The host of the running front end: the indicator host on the desktop; in the browser front end
// there is no notification area and every icon creation fails.
std::shared_ptr<TrayHost> make_default_tray_host(shell::App& app);

struct TrayState {
    explicit TrayState(std::shared_ptr<TrayHost> host) : host(std::move(host)) {}
    std::mutex mutex;
    bool poisoned = false;
    std::shared_ptr<TrayHost> host;
    std::unique_ptr<TrayIcon> icon;
};

// The body of `set_tray` (on the main thread). Throws lexora::Error.
void apply_tray(shell::App& app, TrayState& state, bool enabled, const TrayLabels& labels);

// "show", "hide" or "quit"; Quit goes through the close guard of "main" (shell/services/window.hpp).
void on_tray_menu_event(shell::App& app, const std::string& id);
void on_tray_icon_event(shell::App& app, TrayClick click);

inline constexpr const char* kTrayTooltip = "Lexora AI";
inline constexpr const char* kNoTrayIcon = "the app has no icon to put in the tray";

}  // namespace lexora
