#include "src/cmd/permissions.hpp"

namespace lexora {

const char* permission_status_text(PermissionStatus status) {
    switch (status) {
        case PermissionStatus::Granted: return "granted";
        case PermissionStatus::Denied: return "denied";
        case PermissionStatus::NotDetermined: return "not_determined";
        case PermissionStatus::Restricted: return "restricted";
        case PermissionStatus::NotApplicable: return "not_applicable";
    }
    return "not_applicable";
}

namespace {

// The one status query and the one settings opener behind the commands; arguments are ignored.
json permission_status() { return permission_status_text(PermissionStatus::NotApplicable); }
json open_privacy_settings() { return nullptr; }

}  // namespace

namespace cmd {

json get_microphone_permission_status(CommandContext&) { return permission_status(); }
json get_system_audio_permission_status(CommandContext&) { return permission_status(); }
json get_screen_recording_permission_status(CommandContext&) { return permission_status(); }
// The requests run as tasks (their table entries are asynchronous) and ask nobody.
json request_microphone_permission(CommandContext&) { return permission_status(); }
json request_system_audio_permission(CommandContext&) { return permission_status(); }
json request_screen_recording_permission(CommandContext&) { return permission_status(); }
json open_microphone_settings(CommandContext&) { return open_privacy_settings(); }
json open_system_audio_settings(CommandContext&) { return open_privacy_settings(); }
json open_screen_recording_settings(CommandContext&) { return open_privacy_settings(); }

}  // namespace cmd
}  // namespace lexora
