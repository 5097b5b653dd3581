#pragma once
// Audio recording commands: the device list, the start of a recording and what the backend knows of
// the recording in progress.
#include "src/dispatch.hpp"

namespace lexora::cmd {

json get_audio_devices(CommandContext& ctx);
json start_record(CommandContext& ctx);
// null, or {"phase": "recording" | "finishing", "startedAt": ms since the epoch, "devices": [AudioDevice],
// "recordingName": text or null}; the recording that records comes before one still finishing.
json get_recording_state(CommandContext& ctx);

}  // namespace lexora::cmd
