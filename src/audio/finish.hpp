#pragma once
// The end of a recording: stop the streams, complete the capture files, mix the first two when
// both hold audio (each from the moment its first audio arrived), convert to 16 kHz mono 16-bit
// PCM with ffmpeg, name the file after the recording, delete the intermediate files and tell the
// windows. Every step after the streams stop degrades (keeps the best raw material, with a
// warning) instead of failing, and a file made here replaces what it came from only once it is
// checked, recorded on disk and holds every capture's audio: when the mix fails, the recording
// goes on as its best capture meanwhile and the captures stay until their mix is made.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shell/json.hpp"
#include "src/audio/recording.hpp"
#include "src/errors.hpp"

namespace lexora::audio {

inline constexpr const char* kMixFilter = "amix=inputs=2:duration=longest:dropout_transition=0:normalize=0,alimiter=limit=0.97";
inline constexpr const char* kNoCaptureMessage = "Recording stopped without any captured audio";
// Follows the reason of a failed mix in the warning: the recording is only part of its audio for now.
inline constexpr const char* kMixPendingNote =
    "; its captures are kept until their mix is made (when the disk has room, at the latest at the next start)";

void finish_recording(RecordingSession& session, const shell::json& payload);

// Throw Error on failure. A capture whose first audio came later starts that many seconds into
// the mix (`first_delay`, `second_delay`).
void merge_captures(const std::filesystem::path& first, const std::filesystem::path& second,
                    const std::filesystem::path& merged, bool first_oversized = false, bool second_oversized = false,
                    double first_delay = 0, double second_delay = 0);
void normalize_wav(const std::filesystem::path& source, const std::filesystem::path& output,
                   bool source_oversized = false, bool large_output = false);

// The ffmpeg arguments (without the program). `-ignore_length 1` precedes an input whose sample
// data outgrew the WAV size fields; `-rf64 auto` lets a large output grow past 4 GiB.
std::vector<std::string> merge_arguments(const std::filesystem::path& first, const std::filesystem::path& second,
                                         const std::filesystem::path& merged, bool first_oversized,
                                         bool second_oversized, double first_delay = 0, double second_delay = 0);
// The mix's filter: kMixFilter, after a delay of the input whose audio came later.
std::string mix_filter(double first_delay, double second_delay);
std::vector<std::string> normalize_arguments(const std::filesystem::path& source, const std::filesystem::path& output,
                                             bool source_oversized, bool large_output);

std::string sanitize_recording_name(const std::string& name);
std::filesystem::path unique_output_path(const std::filesystem::path& folder, const std::string& name);

// The best capture: most samples; among equal counts the later one. Index into the list.
std::size_t best_capture_index(const std::vector<CaptureFile>& captures);
// The warning sent with "record_finish": both joined by "; ", or the one there is.
std::optional<std::string> join_warnings(const std::optional<std::string>& merge, const std::optional<std::string>& conversion);
// An error's message followed by each cause after ": ".
std::string chain_text(const Error& error);
// The "record_finish" payload: {"name", "path", "warning"}; `name` is the name the recording goes by.
shell::json record_finish_payload(const std::filesystem::path& final_path, const std::string& name,
                                  const std::optional<std::string>& warning);

// How far a finished file's length may stray from what it was made from.
inline constexpr double kLengthTolerance = 1.0;
// Why a file the finishing step made cannot be trusted with the recording, or nothing: it is
// flushed to the disk, read (its data on disk and by ffmpeg), and must last `expected_seconds`.
std::optional<std::string> check_finished_audio(const std::filesystem::path& file, double expected_seconds);
// The warning for audio the memory could not hold while the disk refused it; nothing when none was lost.
std::optional<std::string> lost_audio_warning(std::vector<LostAudio> lost);
// The warning for devices that gave no audio for a while; nothing when every device delivered.
std::optional<std::string> silent_devices_warning(const std::vector<DeviceSilence>& silent);
// A text quoted with escapes, as the conversion error shows ffmpeg's output and arguments.
std::string debug_quote(const std::string& text);

}  // namespace lexora::audio
