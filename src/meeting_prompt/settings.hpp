#pragma once
// The enable flag of meeting detection: "recording.meetingDetectionEnabled" in "app_config.json".
#include "shell/app.hpp"

namespace lexora {

inline constexpr const char* kMeetingDetectionKey = "recording.meetingDetectionEnabled";

// True only when the key holds the JSON boolean true; a missing key, another type or an
// unreadable store read as false. Never fails.
bool is_meeting_detection_enabled(shell::App& app);

// Sets the flag in the settings store and saves the file at once. Throws PromptStateError with
// the store's error text when the store cannot be opened or saved.
void save_meeting_detection_enabled(shell::App& app, bool enabled);

}  // namespace lexora
