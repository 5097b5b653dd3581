#pragma once
// One media file through one job of the cloud transcription service: prepare, measure, split,
// create the job, upload every part, start, poll, download, report the segments.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "src/cloud/api.hpp"
#include "src/cloud/audio_prep.hpp"
#include "src/cloud/wire.hpp"

namespace lexora::cloud {

struct CloudCredentials {
    std::optional<std::string> key;  // the account key
    std::string fingerprint;         // the device identifier
};

struct CloudJobParams {
    std::filesystem::path path;
    std::string language;
    bool diarize = false;
    PartLengths part_lengths;  // how audio longer than one part is cut
};

struct CloudJobInfo {
    std::optional<std::string> job_id;
    std::uint64_t size_bytes = 0;
    std::uint64_t duration_seconds = 0;
};

class TranscribeReporter {
public:
    virtual ~TranscribeReporter() = default;
    virtual void stage(const std::string& name) = 0;
    virtual void progress(double percent) = 0;
    virtual void segment(const Segment& segment) = 0;
};

struct RunCancelled {};
using RunResult = std::variant<TranscriptFile, RunCancelled>;

// Throws CommandError. `info` is filled as the run goes, also when it fails or is cancelled.
RunResult run_cloud_transcription(const CloudClient& client, const CloudCredentials& credentials,
                                  const CloudJobParams& params, const std::atomic<bool>& cancel,
                                  TranscribeReporter& reporter, CloudJobInfo& info);

// Conversions of the job description (exposed for tests).
std::uint64_t offset_seconds_of(double start);      // nearest whole number, halves away from zero, saturating
std::uint64_t duration_seconds_of(double seconds);  // rounded up, at least 1, saturating
double upload_progress(double part_percent, std::uint64_t part_size, std::uint64_t before, std::uint64_t total);
double processing_progress(double service_percent);  // 25 + clamp(p, 0, 100) * 70 / 100
// The wait before a status request that begins `since_start` after the job was started.
std::chrono::milliseconds poll_wait(const CloudTimings& timings, std::chrono::milliseconds since_start);

inline constexpr int kMaxConsecutivePollFailures = 40;

}  // namespace lexora::cloud
