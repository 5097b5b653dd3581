#pragma once
// The privacy-permission commands. This platform has no per-application permission prompts for
// the microphone, system audio or screen capture: every query and request answers
// "not_applicable" and the settings commands open nothing.
#include "src/dispatch.hpp"

namespace lexora {

enum class PermissionStatus { Granted, Denied, NotDetermined, Restricted, NotApplicable };
const char* permission_status_text(PermissionStatus status);  // "granted", ..., "not_applicable"

namespace cmd {

json get_microphone_permission_status(CommandContext& ctx);
json get_system_audio_permission_status(CommandContext& ctx);
json get_screen_recording_permission_status(CommandContext& ctx);
json request_microphone_permission(CommandContext& ctx);
json request_system_audio_permission(CommandContext& ctx);
json request_screen_recording_permission(CommandContext& ctx);
json open_microphone_settings(CommandContext& ctx);
json open_system_audio_settings(CommandContext& ctx);
json open_screen_recording_settings(CommandContext& ctx);

}  // namespace cmd
}  // namespace lexora
