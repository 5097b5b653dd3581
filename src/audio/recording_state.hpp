#pragma once
// What the backend holds of its recordings, in memory, from the start of each until a page has
// made it a project. A recording is the backend's, never a page's: a page may reload, crash, lose
// its event stream or be one of two tabs. Its phases:
//   starting   - its devices are open, but not every one has delivered its first audio yet;
//   recording  - at most one at a time (starting or recording, or a start still opening its devices);
//   finishing  - stopped; mixed and converted one after another (also what an earlier run left);
//   awaiting   - finished: its file and record wait in its working folder for a page;
//   taken      - one page, and only one, is making its project under a take of its own, which
//                ends when that page says the project is made (saved) or gives the recording back;
//   saved      - in its project; only what the take was decided is kept, for a page that lost the
//                answer and asks.
// The disk side of the same story is recording_journal.hpp; the life cycle is recording_home.hpp.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/json.hpp"
#include "src/audio/recording.hpp"
#include "src/audio/silent_devices.hpp"
#include "src/audio/storage_watch.hpp"

namespace shell {
class App;
}

namespace lexora::audio {

inline constexpr const char* kAlreadyRecordingMessage = "A recording is already running";

enum class RecordingPhase { Starting, Recording, Finishing };

// "record_started": every device of the running recording has delivered its first audio; the
// payload is {"startedAt"}, the recording's time zero (what its elapsed time counts from).
inline constexpr const char* kRecordStartedEvent = "record_started";

// A recording that starts, records or finishes.
struct RecordingInfo {
    RecordingPhase phase = RecordingPhase::Recording;
    // Wall clock, milliseconds since the epoch: when its first audio arrived, which is where its
    // audio and its elapsed time begin (while starting: when the start was asked for).
    std::int64_t started_at_ms = 0;
    std::vector<AudioDevice> devices;  // exactly as the start was given them
    std::optional<std::string> recording_name;
    bool recovered = false;  // left by an earlier run of the application, finished now
    // How its captures' writing goes (none for a recording an earlier run left).
    std::shared_ptr<const StorageWatch> storage;
    // Which of its devices give no audio (none for a recording an earlier run left).
    std::shared_ptr<const SilenceWatch> silence = nullptr;
    // Finished, but its disk had no room to save it (no space, or no files left): the folder whose
    // disk it waits on. Its storage then reads as a full disk, as for captures the disk refuses.
    std::filesystem::path waits_for_room_in = {};
};

// A finished recording, awaiting its project or taken by a page.
struct FinishedRecording {
    std::string id;
    std::filesystem::path folder;  // its working folder, which also holds its record
    std::filesystem::path path;    // the audio file
    std::string name;              // the name it goes by: the file's own, unless the file is a capture
    std::optional<std::string> warning;
    std::int64_t started_at_ms = 0;
    std::vector<AudioDevice> devices;
    std::optional<std::string> recording_name;
    bool recovered = false;
    // The take that holds it: a token each take draws anew, so that a page's late or repeated
    // call about its take never acts on a later take. Empty while no page holds it.
    std::string take = {};
    // Given back for want of room on its disk: it awaits its project, but no page may take it
    // until the backend has found room for it (and mixed it first, when its mix is pending).
    bool held_for_room = false;
};

// A recording an earlier run left that could not be recovered: its files stay in `folder`.
struct FailedRecovery {
    std::filesystem::path folder;
    std::string reason;
};

// ---- start and stop ----

// Holds the one place of a start while it opens its devices. Throws FixedFailure with
// kAlreadyRecordingMessage when a recording records or another start holds the place.
void reserve_recording_start(shell::App& app);
// Gives the place back after a failed start.
void release_recording_start(shell::App& app);
// The start succeeded: its place becomes the recording `id`, in the phase `info` gives (starting
// until its first audio, or recording). When a stop arrived while its devices opened, the
// recording is at once handed back to be finished (phase finishing) and true is answered.
bool note_recording_started(shell::App& app, const std::string& id, std::shared_ptr<RecordingSession> session,
                            RecordingInfo info);
// The starting recording `id` has its first audio: it records, counted from `started_at_ms`.
// False when it is no longer starting (stopped meanwhile).
bool note_recording_running(shell::App& app, const std::string& id, std::int64_t started_at_ms);
// The phase of the recording `id` that starts, records or finishes; none when it is not one.
std::optional<RecordingPhase> recording_phase(shell::App& app, const std::string& id);
// A stop: the recording that records becomes finishing and its session is handed over (with its
// id); nothing while none records. A stop while a start opens its devices is kept for that start.
std::optional<std::pair<std::string, std::shared_ptr<RecordingSession>>> take_recording_to_stop(shell::App& app);
// A recording finished (again) in the background: one an earlier run left, or one whose mix is
// made now. One that awaits its project is no longer offered meanwhile. False, and nothing
// changes, while a page holds it.
bool note_recovered_finishing(shell::App& app, const std::string& id, RecordingInfo info);

// ---- finished ----

// The finishing step produced its file: the recording awaits its project.
void note_recording_awaiting(shell::App& app, FinishedRecording recording);
// A recording that records, finishes or awaits is gone (finished without a file, or saved).
void forget_recording(shell::App& app, const std::string& id);
void note_failed_recovery(shell::App& app, FailedRecovery failure);

struct TakenRecordings {
    std::vector<FinishedRecording> recordings;
    std::vector<FailedRecovery> failed_recoveries;  // each told once, to the first taker after it
};
// Every recording awaiting its project, now taken (but those held back until room is found):
// each is answered to exactly one caller, with the token of its take.
TakenRecordings take_finished_recordings(shell::App& app);

// Where a take of a recording stands.
enum class TakeOutcome {
    Undecided,  // the take holds the recording: neither saved nor given back yet
    Saved,      // the take made it a project
    GivenBack,  // the take gave it back (it awaits again, or a later take holds it)
    Unknown,    // no recording has that id in this run (never, or saved in an earlier one)
};
struct TakeState {
    TakeOutcome outcome = TakeOutcome::Unknown;
    std::optional<FinishedRecording> recording;   // Undecided: the recording
    std::filesystem::path project_audio;          // Saved: the project's copy of its audio
};
TakeState take_state(shell::App& app, const std::string& id, const std::string& take);
// The taken recording is in its project, whose copy of the audio is `project_audio`: it is no
// longer offered, and its take stands as saved.
void note_recording_saved(shell::App& app, const std::string& id, const std::filesystem::path& project_audio);
// A taken recording whose project could not be made awaits again; with `for_room` (its disk is
// short of room for it) it waits for room, held back from the pages until room is found. False
// when that take does not hold it.
bool return_taken_recording(shell::App& app, const std::string& id, const std::string& take, bool for_room = false);

// The disk of the awaiting recording `id` was short of room for it (its record, its mix or its
// project): it waits for room, to be saved in this run as soon as the disk has some.
void note_waiting_for_room(shell::App& app, const std::string& id);
// The recordings that wait for room, oldest first: those a page holds have their take.
std::vector<FinishedRecording> waiting_for_room(shell::App& app);
// The recording `id` waits for room no longer, and is offered again.
void note_room_found(shell::App& app, const std::string& id);

// ---- what a page asks ----

// The recording that starts or records, else the oldest still finishing that was started in this
// run, else the oldest of this run that waits for room to be saved (it shows as finishing, on a
// full disk, until it is saved or room is found), else none.
std::optional<RecordingInfo> current_recording(shell::App& app);
// The recordings awaiting their project that no page has taken, oldest first (also those held
// back until room is found, which say so).
std::vector<FinishedRecording> awaiting_recordings(shell::App& app);

// {"phase": "starting" | "recording" | "finishing", "startedAt", "devices", "recordingName", "storage",
// "silentDevices"}, or null for none; "storage" is what "record_storage" tells (a full disk for one
// that waits for room), or null while the captures are written; "silentDevices" what
// "record_silence" tells.
shell::ordered_json recording_state_json(const std::optional<RecordingInfo>& info);
// {"id", "path", "name", "warning", "startedAt", "recordingName", "recovered", "heldForRoom"}, and
// "take" while a page holds it.
shell::ordered_json finished_recording_json(const FinishedRecording& recording);
// {"state": "undecided" | "saved" | "givenBack" | "unknown", "audioPath": the project's copy when
// saved, else null}
shell::ordered_json take_state_json(const TakeState& state);
shell::ordered_json failed_recovery_json(const FailedRecovery& failure);

std::int64_t wall_clock_ms();

}  // namespace lexora::audio
