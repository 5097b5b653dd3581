#pragma once
// What the backend knows of the recordings in progress. A recording outlives the page that started
// it (a reload, a crash screen), so a page asks here whether one runs. At most one records at a
// time: a start while it runs, or while another start still opens its devices, is refused, since
// a second recording would run where no page could see or stop it. Recordings that were stopped
// finish one after another and may overlap a newer one that records.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shell/json.hpp"
#include "src/audio/recording.hpp"

namespace shell {
class App;
}

namespace lexora::audio {

inline constexpr const char* kAlreadyRecordingMessage = "A recording is already running";

enum class RecordingPhase { Recording, Finishing };

struct RecordingInfo {
    RecordingPhase phase = RecordingPhase::Recording;
    std::int64_t started_at_ms = 0;    // wall clock, milliseconds since the epoch
    std::vector<AudioDevice> devices;  // exactly as the start was given them
    std::optional<std::string> recording_name;
};

// Holds the one place of a start while it opens its devices. Throws FixedFailure with
// kAlreadyRecordingMessage when a recording records or another start holds the place.
void reserve_recording_start(shell::App& app);
// Gives the place back after a failed start.
void release_recording_start(shell::App& app);
// The start succeeded: its place becomes the recording, started now. Answers the recording's number.
std::uint64_t note_recording_started(shell::App& app, const std::vector<AudioDevice>& devices,
                                     const std::optional<std::string>& recording_name);
// The stop listener took the recording: it finishes, and a new start may begin.
void note_recording_finishing(shell::App& app, std::uint64_t id);
// The finishing step has ended (reported, or failed).
void forget_recording(shell::App& app, std::uint64_t id);

// The recording that records, else the oldest still finishing, else none.
std::optional<RecordingInfo> current_recording(shell::App& app);
// {"phase": "recording" | "finishing", "startedAt", "devices", "recordingName"}, or null for none.
shell::ordered_json recording_state_json(const std::optional<RecordingInfo>& info);

}  // namespace lexora::audio
