#pragma once
// Audio recording commands: the device list, the start of a recording, what the backend holds of
// its recordings, and the hand-over of a finished recording to the one page that makes its project.
#include "src/dispatch.hpp"

namespace lexora::cmd {

json get_audio_devices(CommandContext& ctx);
json start_record(CommandContext& ctx);
// {"running": null | {"phase": "recording" | "finishing", "startedAt": ms since the epoch,
// "devices": [AudioDevice], "recordingName": text or null}, "awaiting": [FinishedRecording]}; the
// recording that records comes before one still finishing; "awaiting" lists the finished ones no
// page has taken.
json get_recording_state(CommandContext& ctx);
// {"recordings": [FinishedRecording], "failedRecoveries": [{"folder", "reason"}]}: every recording
// awaiting its project, each answered to exactly one caller. FinishedRecording = {"id", "path",
// "name", "warning", "startedAt", "recordingName", "recovered"}.
json take_finished_recordings(CommandContext& ctx);
// {"id"}: the caller made the taken recording's project; null.
json recording_saved(CommandContext& ctx);
// {"id"}: the caller could not make its project; the recording awaits again; null.
json return_finished_recording(CommandContext& ctx);

}  // namespace lexora::cmd
