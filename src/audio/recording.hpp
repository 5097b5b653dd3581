#pragma once
// A running recording: one capture stream and one capture writer per device, the raw capture
// files, what the pages are told of their writing, and the optional recording name. Opened by `open_recording`; its life from start to project is
// recording_home.hpp's.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "shell/json.hpp"
#include "src/audio/capture_stream.hpp"
#include "src/audio/capture_writer.hpp"
#include "src/audio/level_meter.hpp"
#include "src/audio/silent_devices.hpp"
#include "src/audio/storage_watch.hpp"

namespace shell {
class App;
}

namespace lexora::audio {

// The waits of recording; tests may shorten them through this one record.
struct RecordingTiming {
    std::chrono::milliseconds level_interval = kLevelInterval;
    // The capture files' writers: flushes to the disk, retries, the memory held for a full disk.
    CaptureWriterTiming writer;
    // How often the pages hear again of writing that keeps failing.
    std::chrono::milliseconds storage_repeat{5000};
    // A started recording shows as recording once every capture's first audio has arrived; it is
    // looked for this often, and after `first_audio_wait` one capture's audio is enough.
    std::chrono::milliseconds first_audio_poll{10};
    std::chrono::milliseconds first_audio_wait{10000};
    // How often a recording whose captures could not be mixed looks for the room to mix them.
    std::chrono::milliseconds pending_mix_retry{15000};
    // How often a recording whose disk was short of room for it looks for the room to be saved.
    std::chrono::milliseconds room_poll{1000};
    // A device that has delivered nothing for this long is said to give no audio; how often that
    // is looked at.
    std::chrono::milliseconds silent_device_after{5000};
    std::chrono::milliseconds silent_device_poll{250};
};
RecordingTiming& recording_timing();

// One device as the user interface sends it back (as `get_audio_devices` lists it).
struct AudioDevice {
    bool is_default = false;
    bool is_input = false;
    std::string id;
    std::string name;
};
// Reads a record; throws DecodeError with the JSON reader's wording.
AudioDevice decode_audio_device(const shell::json& v);
std::vector<AudioDevice> decode_audio_devices(const shell::json& v);
shell::ordered_json audio_device_json(const AudioDevice& d);

struct CaptureFile {
    std::filesystem::path path;
    std::uint64_t samples = 0;  // all channels together
    bool oversized = false;     // its sample data outgrew the 32-bit WAV size fields
    double seconds = 0;         // how long it plays
    // When its first audio arrived, in seconds after the recording's time zero (the first audio
    // of any of its captures): where it starts in the mix.
    double starts_at = 0;
};

// Each capture's start after the recording's time zero (the earliest first audio), in seconds;
// 0 for a capture whose audio has not arrived. All 0 when none has.
std::vector<double> capture_starts(const std::vector<std::optional<std::chrono::steady_clock::time_point>>& first_audio);

struct StreamSlot {
    std::mutex mutex;
    std::unique_ptr<CaptureStream> stream;
};

// What a finishing step made of a recording, to be kept as awaiting its project.
struct FinishedFile {
    std::filesystem::path file;
    std::string name;  // the name the recording goes by: the file's own, unless the file is a capture
    std::optional<std::string> warning;
    // The file holds only part of the captures' audio (their mix could not be made): the captures
    // stay until a checked file holds all of them.
    bool mix_pending = false;
    std::vector<double> capture_starts;  // of the session's captures, in order
};

struct RecordingSession {
    // Emits an event to every window (the shell's emit); reports failures by throwing.
    std::function<void(const std::string& event, const shell::json& payload)> emit;
    // Told once when the finishing step is done (the meeting prompt's count of recordings).
    std::function<void()> finished;
    // Given the finished file (checked) before anything it came from is deleted, to record it as
    // awaiting its project on disk; false when that failed, and everything is then kept.
    std::function<bool(const FinishedFile& finished)> keep_finished;
    std::vector<std::shared_ptr<StreamSlot>> streams;
    // Set at Stop: audio that arrives later is not the recording's, however long its finishing
    // step waits to stop the streams.
    std::shared_ptr<std::atomic<bool>> stopped = std::make_shared<std::atomic<bool>>(false);
    std::vector<std::shared_ptr<CaptureWriter>> writers;  // one per capture, in order
    std::shared_ptr<StorageWatch> storage;
    // Which devices give no audio (none for a recording an earlier run left).
    std::shared_ptr<SilenceWatch> silence;
    std::vector<CaptureFile> captures;
    std::optional<std::string> recording_name;
    // The working folder of the finishing step; the day's working folder when not set.
    std::optional<std::filesystem::path> work_dir;
    // A warning of its own, from before the finishing step (a recovered recording's lost parts).
    std::optional<std::string> note;
    // When the recording ended, for a file named after the time; now when not set (a recording
    // that an earlier run left ended when its captures were last written).
    std::optional<std::time_t> stopped_at;
    // Finished again because its captures could not be mixed before: only their checked mix may
    // replace what the recording went on as (`superseded`, removed with the captures); when the
    // mix fails again, nothing is made, kept or removed.
    bool mix_only = false;
    std::optional<std::filesystem::path> superseded;
    // Set by the finishing step when the captures could not be mixed: why.
    std::optional<std::string> mix_failure;
};

// Parses a device id: decimal digits with an optional leading "+"; throws Error
// "Failed to parse device ID" with the parser's message as cause.
std::uint64_t parse_device_id(const std::string& id);

// Data side of a stream: the level first, then the writer's buffer (never waits).
void on_input_data_i8(RecordLevelState& level, CaptureWriter& writer, const std::int8_t* samples, std::size_t count);
void on_input_data_i16(RecordLevelState& level, CaptureWriter& writer, const std::int16_t* samples, std::size_t count);
void on_input_data_i32(RecordLevelState& level, CaptureWriter& writer, const std::int32_t* samples, std::size_t count);
void on_input_data_f32(RecordLevelState& level, CaptureWriter& writer, const float* samples, std::size_t count);
void on_stream_error(const std::string& message);

// Opens every device and starts its capture into its file of `capture_paths` (one per device, in
// order; created 0600). Throws Error; what was opened before a failure is released (the files
// written so far stay, complete). The pages hear of the captures' writing through `storage`.
std::shared_ptr<RecordingSession> open_recording(shell::App& app, const std::vector<AudioDevice>& devices,
                                                 const std::vector<std::filesystem::path>& capture_paths);

}  // namespace lexora::audio
