#pragma once
// The shell services that pages call as "plugin:<service>|<operation>", registered in one place.
#include "shell/app.hpp"

namespace shell {

// Installs the manifest's permission check and registers every service, in this order: the
// core services (app, event, path, resources, window), then opener, http, clipboard-manager, single
// instance, window-state, store, deep-link, fs, os, dialog, updater, process, global-shortcut,
// notification, autostart, secrets; and the asset route that serves local media to the pages.
// Call once, before the setup hook.
void register_services(App& app);

namespace services {
// One per service (each in shell/services/<name>_service.cpp).
void register_app_service(App& app);
void register_event_service(App& app);
void register_path_service(App& app);
void register_resources_service(App& app);
void register_opener_service(App& app);
void register_http_service(App& app);
void register_store_service(App& app);
void register_fs_service(App& app);
void register_os_service(App& app);
void register_process_service(App& app);
void register_window_service(App& app);
void register_clipboard_service(App& app);
void register_window_state_service(App& app);
void register_deep_link_service(App& app);
void register_dialog_service(App& app);
void register_updater_service(App& app);
void register_global_shortcut_service(App& app);
void register_notification_service(App& app);
void register_autostart_service(App& app);
void register_secrets_service(App& app);
// The media route of both front ends (see asset_service.cpp).
void install_asset_routes(App& app);
}  // namespace services

}  // namespace shell
