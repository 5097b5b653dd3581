#pragma once
// The records that travel between the application and the cloud transcription service, their
// strict readers (one JSON value, listed keys at most once, integers only where integers are
// expected, unlisted keys skipped) and the writer of a segment.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "shell/json.hpp"

namespace lexora::cloud {

using shell::json;
using shell::ordered_json;

// A reply that does not read as the expected record; what() is the reader's description.
struct WireError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Parses exactly one JSON value (white space around it allowed). A key that occurs twice in one
// object is kept once and marked, so that record readers can report "duplicate field `k`" for
// the keys they know. Throws WireError.
json parse_wire_json(const std::string& text);

struct CreatedJob {
    std::string job_id;
    std::vector<std::string> upload_urls;
};

struct AwaitingUpload {};
struct Processing {
    std::optional<double> progress;
};
struct Failed {
    std::string code;
};
struct Completed {
    std::uint64_t duration_seconds = 0;
    std::uint32_t speakers = 0;
    std::string download_url;
};
using JobView = std::variant<AwaitingUpload, Processing, Failed, Completed>;

struct ErrorBody {
    std::optional<std::string> error;
    std::optional<std::string> code;
};

struct Segment {
    std::int64_t start = 0;
    std::int64_t stop = 0;
    std::string text;
    std::optional<std::int32_t> speaker;
    bool operator==(const Segment&) const = default;
};

struct TranscriptFile {
    std::vector<Segment> segments;
};

// Readers of parsed values (throw WireError).
CreatedJob read_created_job(const json& v);
JobView read_job_view(const json& v);
ErrorBody read_error_body(const json& v);
Segment read_segment(const json& v);
TranscriptFile read_transcript_file(const json& v);

// Readers of raw text: parse_wire_json, then the record.
CreatedJob read_created_job(const std::string& text);
JobView read_job_view(const std::string& text);
ErrorBody read_error_body(const std::string& text);
TranscriptFile read_transcript_file(const std::string& text);

// {"start","stop","text","speaker"} in that order; "speaker" left out when none.
ordered_json segment_json(const Segment& segment);
std::string write_segment(const Segment& segment);  // compact text

}  // namespace lexora::cloud
