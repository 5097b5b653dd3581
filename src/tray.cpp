/*
 * Puts the tray icon up, relabels it and takes it down, and turns menu picks into window actions.
 * apply_tray works under the mutex of TrayState and asks the host picked by make_default_tray_host
 * for an icon. The desktop host first looks for something that can display one, then writes the
 * PNG to disk and builds the indicator with its GTK menu. Menu items carry the ids "show", "hide"
 * and "quit", which travel through the on_menu callback back to on_tray_menu_event. GTK calls run
 * on the calling thread, so that has to be the main thread.
 */
#include "src/tray.hpp"

#include <gdk/gdk.h>
#include <gdk/gdkx.h>
#include <gio/gio.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <X11/Xlib.h>

#include <fstream>

#include "shell/services/window.hpp"
#include "src/dispatch.hpp"
#include "src/errors.hpp"
#include "src/logging.hpp"
#include "src/windows.hpp"

namespace lexora {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "lexora::tray";
constexpr const char* kIconName = "lexora-tray";

// ---- the browser front end: no notification area ----

class NoTrayHost : public TrayHost {
public:
    std::unique_ptr<TrayIcon> create(const TrayIconSpec&) override {
        throw Error("no tray host: the browser front end has no notification area");
    }
};

// ---- the desktop: an application indicator ----

bool status_notifier_watcher_present() {
    // Asks the bus daemon who owns the watcher's name rather than calling the watcher, so the
    // question does not start one. No bus, an error or no reply within 5000 ms all count as "not
    // present".
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus) return false;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                  "NameHasOwner", g_variant_new("(s)", "org.kde.StatusNotifierWatcher"),
                                                  G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    // The session connection is shared within the process; this gives back our reference and does
    // not close it for others.
    g_object_unref(bus);
    if (!reply) return false;
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

bool xembed_tray_present() {
    // A tray manager owns the X selection named after its screen, so screen 0 is looked up as
    // "_NET_SYSTEM_TRAY_S0". The display type is tested first because the Xlib calls below are
    // valid on an X11 display alone; under Wayland the answer is false.
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display)) return false;
    Display* x = GDK_DISPLAY_XDISPLAY(display);
    std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(x));
    Atom atom = XInternAtom(x, name.c_str(), False);
    return XGetSelectionOwner(x, atom) != None;
}

// Heap data of one menu item. It holds its own copy of the callback, so an item does not depend on
// the TrayIconSpec it was built from.
struct ItemHandler {
    std::string id;
    std::function<void(const std::string&)> on_menu;
};

// Returns a menu on which the caller owns one reference; IndicatorIcon ends it with
// gtk_widget_destroy followed by g_object_unref.
GtkWidget* build_menu(const TrayLabels& labels, const std::function<void(const std::string&)>& on_menu) {
    GtkWidget* menu = gtk_menu_new();
    const std::pair<const char*, const std::string*> items[] = {{"show", &labels.show}, {"hide", &labels.hide}, {"quit", &labels.quit}};
    for (auto& [id, text] : items) {
        GtkWidget* item = gtk_menu_item_new_with_label(text->c_str());
        gtk_widget_set_name(item, id);
        // Owned by the signal connection: the destroy notifier passed below deletes it when the
        // item's handler is disconnected, which happens when the menu is destroyed.
        auto* handler = new ItemHandler{id, on_menu};
        g_signal_connect_data(
            item, "activate",
            G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                auto* h = static_cast<ItemHandler*>(data);
                if (h->on_menu) h->on_menu(h->id);
            }),
            handler, [](gpointer data, GClosure*) { delete static_cast<ItemHandler*>(data); }, GConnectFlags(0));
        gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
        gtk_widget_show(item);
    }
    // A new menu has a floating reference. Sinking it makes it ours, so the menu stays valid until
    // we release it, whatever the indicator does with its own reference.
    g_object_ref_sink(menu);
    return menu;
}

// Owns one reference each on the indicator and the current menu, and keeps the callback because
// set_menu builds a whole new menu.
class IndicatorIcon : public TrayIcon {
public:
    IndicatorIcon(AppIndicator* indicator, GtkWidget* menu, std::function<void(const std::string&)> on_menu)
        : indicator_(indicator), menu_(menu), on_menu_(std::move(on_menu)) {}
    ~IndicatorIcon() override {
        // Passive status hides the icon before the references go. Destroying the menu also frees
        // its items' handlers; the unref after it releases the memory we held.
        app_indicator_set_status(indicator_, APP_INDICATOR_STATUS_PASSIVE);
        g_object_unref(indicator_);
        gtk_widget_destroy(menu_);
        g_object_unref(menu_);
    }
    void set_menu(const TrayLabels& labels) override {
        GtkWidget* menu = build_menu(labels, on_menu_);
        // The indicator gets the new menu before the old one is destroyed, so it is not left
        // pointing at a dead widget.
        app_indicator_set_menu(indicator_, GTK_MENU(menu));
        gtk_widget_destroy(menu_);
        g_object_unref(menu_);
        menu_ = menu;
    }

private:
    AppIndicator* indicator_;
    GtkWidget* menu_;
    std::function<void(const std::string&)> on_menu_;
};

class IndicatorHost : public TrayHost {
public:
    explicit IndicatorHost(fs::path icon_dir) : icon_dir_(std::move(icon_dir)) {}

    std::unique_ptr<TrayIcon> create(const TrayIconSpec& request) override {
        // One of the two hosts is enough. The check runs at each creation, so a tray started after
        // the application is found by the next attempt.
        if (!status_notifier_watcher_present() && !xembed_tray_present())
            throw Error("no tray host: neither a StatusNotifierWatcher nor a system tray is running");
        // The image has to be on disk before the indicator looks for it by name.
        write_icon(request.icon_png);
        AppIndicator* indicator =
            app_indicator_new(request.id.c_str(), kIconName, APP_INDICATOR_CATEGORY_APPLICATION_STATUS);
        if (!indicator) throw Error("the tray icon could not be created");
        app_indicator_set_icon_theme_path(indicator, icon_dir_.c_str());
        app_indicator_set_icon_full(indicator, kIconName, request.tooltip.c_str());
        app_indicator_set_title(indicator, request.tooltip.c_str());
        GtkWidget* menu = build_menu(request.labels, request.on_menu);
        app_indicator_set_menu(indicator, GTK_MENU(menu));
        // A new indicator starts out passive, so it appears here, once its image, title and menu
        // are set.
        app_indicator_set_status(indicator, APP_INDICATOR_STATUS_ACTIVE);
        return std::make_unique<IndicatorIcon>(indicator, menu, request.on_menu);
    }

private:
    // The indicator loads its image by name from a theme folder: the PNG goes there once.
    void write_icon(const std::string& png) {
        // The result of creating the folder is not checked here: if the folder is missing, the
        // write below fails and throws. The rename sets `ec` anew.
        std::error_code ec;
        fs::create_directories(icon_dir_, ec);
        fs::path file = icon_dir_ / (std::string(kIconName) + ".png");
        fs::path part = icon_dir_ / (std::string(kIconName) + ".png.part");
        {
            // Writing to ".part" and renaming means a reader finds either the previous image or
            // the complete new one. The inner block closes the stream before the rename.
            std::ofstream out(part, std::ios::binary | std::ios::trunc);
            out.write(png.data(), static_cast<std::streamsize>(png.size()));
            // A failed open or write leaves the stream in a failed state, so this one test covers
            // opening, writing and flushing.
            if (!out.flush()) throw Error("cannot write the tray icon to " + part.string());
        }
        fs::rename(part, file, ec);
        if (ec) throw Error("cannot write the tray icon to " + file.string()).caused_by(ec.message());
    }

    fs::path icon_dir_;
};

}  // namespace

TrayLabels decode_tray_labels(const shell::json& v) {
    TrayLabels labels;
    if (v.is_object()) {
        labels.show = decode_string(require_field(v, "show"));
        labels.hide = decode_string(require_field(v, "hide"));
        labels.quit = decode_string(require_field(v, "quit"));
        return labels;
    }
    // The array form is positional: show, hide, quit. Two elements give "invalid length 2,
    // expected struct TrayLabels with 3 elements".
    if (v.is_array()) {
        if (v.size() != 3)
            throw DecodeError("invalid length " + std::to_string(v.size()) + ", expected struct TrayLabels with 3 elements");
        labels.show = decode_string(v[0]);
        labels.hide = decode_string(v[1]);
        labels.quit = decode_string(v[2]);
        return labels;
    }
    throw DecodeError("invalid type: " + describe_json(v) + ", expected struct TrayLabels");
}

std::shared_ptr<TrayHost> make_default_tray_host(shell::App& app) {
    if (!app.frontend().is_desktop()) return std::make_shared<NoTrayHost>();
    return std::make_shared<IndicatorHost>(app.paths().cache / "tray");
}

void apply_tray(shell::App& app, TrayState& state, bool enabled, const TrayLabels& labels) {
    // Held through creation and relabelling too, so two calls cannot both find the icon missing
    // and create it twice.
    std::lock_guard lock(state.mutex);
    if (state.poisoned) throw Error("tray state poisoned: an earlier call failed while holding the tray state");
    try {
        if (!enabled) {
            // Does nothing when there is no icon, so switching off twice is fine.
            state.icon.reset();
            return;
        }
        // With an icon in place, enabling again replaces the labels and nothing else. The image
        // and host checks come later, so switching off and relabelling do not depend on them.
        if (state.icon) {
            state.icon->set_menu(labels);
            return;
        }
        if (app.manifest().icon_png.empty()) throw Error(kNoTrayIcon);
        if (!state.host) throw Error("no tray host");
        TrayIconSpec request;
        request.id = "main";
        request.icon_png = app.manifest().icon_png;
        request.tooltip = kTrayTooltip;
        request.labels = labels;
        // The callbacks keep a plain pointer, so the App must outlive the icon.
        shell::App* handle = &app;
        request.on_menu = [handle](const std::string& id) { on_tray_menu_event(*handle, id); };
        request.on_click = [handle](TrayClick click) { on_tray_icon_event(*handle, click); };
        // Assigned after create has returned: if it throws, `icon` stays empty and a later call
        // can try again.
        state.icon = state.host->create(request);
        LOG_DEBUG(kTarget, "tray icon created");
    } catch (const Error&) {
        throw;  // an expected failure leaves the state as it was
    } catch (const std::exception& e) {
        // After an unexpected exception the state is no longer relied on. This function does not
        // clear the flag, so later calls fail at the check above, switching off included.
        state.poisoned = true;
        throw Error(e.what());
    }
}

void on_tray_menu_event(shell::App& app, const std::string& id) {
    if (id == "show") {
        show_main_window(app);
    } else if (id == "hide") {
        // A window that is already gone is no error; a failure to hide an existing one is logged.
        if (app.windows().exists(kMainWindow) && !app.hide_window(kMainWindow))
            log_error(Error("the window `main` could not be hidden"));
    } else if (id == "quit") {
        // A page that guards its close finishes its queued project writes and a running recording,
        // then ends the application itself; only without one does Quit end it here.
        if (!shell::services::ask_page_before_closing(app, kMainWindow, true)) app.exit(0);
    }
}

void on_tray_icon_event(shell::App& app, TrayClick click) {
    // Reacting to the release alone shows the window once for a press and release.
    if (click == TrayClick::LeftUp) show_main_window(app);
}

}  // namespace lexora
