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
// "name", "warning", "startedAt", "recordingName", "recovered"}, and here "take": the token of the
// caller's take, which its later calls about the recording name.
json take_finished_recordings(CommandContext& ctx);
// {"id", "take", "audioPath"}: the caller made the taken recording's project; null. The same call
// again answers the same.
json recording_saved(CommandContext& ctx);
// {"id", "take"}: the caller could not make its project; the recording awaits again; null. The
// same call again answers the same; after a save it is refused.
json return_finished_recording(CommandContext& ctx);
// {"id", "take"}: where that take stands, for a caller that lost an answer: {"state": "undecided" |
// "saved" | "givenBack" | "unknown", "audioPath": the project's copy when saved, else null}.
json get_recording_take(CommandContext& ctx);

}  // namespace lexora::cmd
