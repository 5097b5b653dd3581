#include "shell/services/register.hpp"

#include "shell/permissions.hpp"

namespace shell {

void register_services(App& app) {
    install_permission_check(app);

    // The shell's core services.
    services::register_app_service(app);
    services::register_event_service(app);
    services::register_path_service(app);
    services::register_resources_service(app);
    services::register_window_service(app);

    // The application's services, in their fixed order.
    services::register_opener_service(app);   // 1 opener
    services::register_http_service(app);     // 2 http
    services::register_clipboard_service(app);     // 3 clipboard-manager
    // 4 single instance (no page operations; the guard lives in src/entry.cpp)
    services::register_window_state_service(app);  // 5 window-state
    services::register_store_service(app);    // 6 store
    services::register_deep_link_service(app);     // 7 deep-link
    services::register_fs_service(app);       // 8 fs
    services::register_os_service(app);       // 9 os
    services::register_dialog_service(app);        // 10 dialog
    services::register_updater_service(app);       // 11 updater
    services::register_process_service(app);  // 12 process
    services::register_global_shortcut_service(app);  // 13 global-shortcut
    services::register_notification_service(app);  // 14 notification
    services::register_autostart_service(app);     // 15 autostart
    services::register_secrets_service(app);       // the credential store of the model API keys

    services::install_asset_routes(app);
}

}  // namespace shell
