// Service "opener": hands addresses and files to the desktop.
//   open_url {url, with?} → null: mailto:, tel:, http: and https: addresses only (the opener
//       scope, checked before the call runs); opened with the user's default application.
//   reveal_item_in_dir {path} or {paths: [..]} → null: shows the entries in the file manager
//       (org.freedesktop.FileManager1 over D-Bus; without one, the folder that holds the first
//       entry is opened). Paths must be absolute and exist.
// Tests replace the launcher through `OpenerHooks` under the application's management.
#include <gio/gio.h>

#include <filesystem>

#include "shell/permissions.hpp"
#include "shell/web_media_engine.hpp"
#include "shell/services/opener.hpp"
#include "shell/services/register.hpp"
#include "shell/services/service.hpp"

namespace shell::services {

namespace fs = std::filesystem;

namespace {

void launch_uri(const std::string& uri) {
    GError* error = nullptr;
    // The application opened gets the user's environment, not the window's media engine's.
    GAppLaunchContext* context = g_app_launch_context_new();
    for (const EnvironmentChange& change : environment_restored_for_programs()) {
        if (change.value) g_app_launch_context_setenv(context, change.name.c_str(), change.value->c_str());
        else g_app_launch_context_unsetenv(context, change.name.c_str());
    }
    const bool launched = g_app_info_launch_default_for_uri(uri.c_str(), context, &error);
    g_object_unref(context);
    if (!launched) {
        std::string message = error ? error->message : "no application handles it";
        if (error) g_error_free(error);
        throw ServiceError("cannot open " + uri + ": " + message);
    }
}

bool show_items_over_dbus(const std::vector<std::string>& uris) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        if (error) g_error_free(error);
        return false;
    }
    GVariantBuilder items;
    g_variant_builder_init(&items, G_VARIANT_TYPE("as"));
    for (auto& u : uris) g_variant_builder_add(&items, "s", u.c_str());
    GVariant* result = g_dbus_connection_call_sync(bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
                                                   "org.freedesktop.FileManager1", "ShowItems",
                                                   g_variant_new("(ass)", &items, ""), nullptr,
                                                   G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, &error);
    g_object_unref(bus);
    if (!result) {
        if (error) g_error_free(error);
        return false;
    }
    g_variant_unref(result);
    return true;
}

void reveal_paths(const std::vector<fs::path>& paths) {
    std::vector<std::string> uris;
    for (auto& p : paths) {
        gchar* uri = g_filename_to_uri(p.c_str(), nullptr, nullptr);
        if (!uri) throw ServiceError("cannot reveal `" + p.string() + "`: not a valid file name");
        uris.emplace_back(uri);
        g_free(uri);
    }
    if (show_items_over_dbus(uris)) return;
    // No file manager on the bus: open the folder that holds the entry, never the entry itself.
    gchar* folder = g_filename_to_uri(paths.front().parent_path().c_str(), nullptr, nullptr);
    std::string uri = folder ? folder : "";
    g_free(folder);
    launch_uri(uri);
}

}  // namespace

OpenerHooks& opener_hooks(App& app) {
    if (auto h = app.try_state<OpenerHooks>()) return *h;
    auto hooks = std::make_shared<OpenerHooks>();
    hooks->open_url = launch_uri;
    hooks->reveal = reveal_paths;
    app.manage(hooks);
    return *app.try_state<OpenerHooks>();
}

void register_opener_service(App& app) {
    opener_hooks(app);
    Service s("opener");
    s.op("open_url", [](Call& c) -> json {
        std::string url = arg_string(c, "url");
        opener_hooks(c.app).open_url(url);
        return nullptr;
    }, Run::Background);
    s.op("reveal_item_in_dir", [](Call& c) -> json {
        std::vector<std::string> raw;
        const json& a = c.args();
        if (a.is_object() && a.contains("paths") && a["paths"].is_array()) {
            for (auto& p : a["paths"]) {
                if (!p.is_string()) invalid_arg(c, "paths", "invalid type: expected a list of strings");
                raw.push_back(p.get<std::string>());
            }
        } else {
            raw.push_back(arg_string(c, "path"));
        }
        if (raw.empty()) invalid_arg(c, "paths", "the list is empty");
        std::vector<fs::path> paths;
        for (auto& r : raw) {
            fs::path p = r;
            if (!p.is_absolute()) throw ServiceError("cannot reveal `" + r + "`: the path must be absolute");
            p = normalize_absolute(p);
            std::error_code ec;
            if (!fs::exists(p, ec)) throw ServiceError("cannot reveal `" + p.string() + "`: no such file or folder");
            paths.push_back(p);
        }
        opener_hooks(c.app).reveal(paths);
        return nullptr;
    }, Run::Background);
    s.install(app);
}

}  // namespace shell::services
