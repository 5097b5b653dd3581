#pragma once
// Turning a media file into upload-ready audio (mono 16 kHz Opus in Ogg, FLAC when that encode
// fails) and cutting long audio into overlapping parts by stream copy. Everything here blocks.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace lexora::cloud {

inline constexpr double kMaxPartSeconds = 3000.0;
inline constexpr double kPartStrideSeconds = 2880.0;

// How long audio is cut: parts of at most `max_seconds`, one starting every `stride_seconds` (the
// difference overlaps). The service's lengths unless a test needs minutes rather than an hour.
struct PartLengths {
    double max_seconds = kMaxPartSeconds;
    double stride_seconds = kPartStrideSeconds;
};

// An upload-ready file; releasing it (destruction) deletes the file. Moves, never copies.
class PreparedAudio {
public:
    PreparedAudio() = default;
    PreparedAudio(std::filesystem::path path, std::string content_type)
        : path_(std::move(path)), content_type_(std::move(content_type)) {}
    ~PreparedAudio() { release(); }
    PreparedAudio(PreparedAudio&& other) noexcept { *this = std::move(other); }
    PreparedAudio& operator=(PreparedAudio&& other) noexcept;
    PreparedAudio(const PreparedAudio&) = delete;
    PreparedAudio& operator=(const PreparedAudio&) = delete;

    const std::filesystem::path& path() const { return path_; }
    const std::string& content_type() const { return content_type_; }
    bool owns() const { return !path_.empty(); }
    void release();  // deletes the file now (a missing file is fine; other failures are logged)

private:
    std::filesystem::path path_;
    std::string content_type_;
};

struct AudioPart {
    PreparedAudio audio;
    double start_seconds = 0;
};

struct Cancelled {};

namespace ffmpeg_outcome {
struct Finished {};
struct Cancelled {};
struct NonZeroExit {
    std::string text;
};
}  // namespace ffmpeg_outcome
using FfmpegOutcome = std::variant<ffmpeg_outcome::Finished, ffmpeg_outcome::Cancelled, ffmpeg_outcome::NonZeroExit>;

// Runs ffmpeg, draining its standard error all the time and looking at the cancel flag right
// after the start and every `cancel_poll`. Throws lexora::Error when ffmpeg cannot be started.
FfmpegOutcome run_ffmpeg_cancellable(const std::filesystem::path& ffmpeg, const std::vector<std::string>& args,
                                     const std::atomic<bool>& cancel,
                                     std::chrono::milliseconds cancel_poll = std::chrono::milliseconds(150));

// The standard-error text of a failed run: valid UTF-8 or empty, trimmed, at most 500 characters.
std::string ffmpeg_error_text(const std::string& raw);

using PrepareResult = std::variant<PreparedAudio, Cancelled>;
// Throws lexora::Error ("could not prepare the audio for upload: {}", or a start failure).
PrepareResult prepare_upload_audio(const std::filesystem::path& ffmpeg, const std::filesystem::path& input,
                                   const std::filesystem::path& work_dir, const std::atomic<bool>& cancel,
                                   std::chrono::milliseconds cancel_poll = std::chrono::milliseconds(150));

struct SplitWindow {
    double start;
    double length;
};
std::vector<SplitWindow> split_windows(double duration, PartLengths lengths = {});

using SplitResult = std::variant<std::vector<AudioPart>, Cancelled>;
// Takes the prepared audio over. Throws lexora::Error ("could not split the audio into parts: {}").
SplitResult split_audio_into_parts(const std::filesystem::path& ffmpeg, PreparedAudio prepared, double duration,
                                   const std::filesystem::path& work_dir, const std::atomic<bool>& cancel,
                                   std::chrono::milliseconds cancel_poll = std::chrono::milliseconds(150),
                                   PartLengths lengths = {});

std::string new_uuid_v4();  // lower-case hyphenated, from the system's random source

}  // namespace lexora::cloud
