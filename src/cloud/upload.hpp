#pragma once
// Resumable upload of one part file to its upload session: chunks of at most 8 MiB, each a PUT
// with its Content-Range; the session answers 308 with the range it holds, or 200/201 when it
// holds the whole file. Temporary failures are retried after a growing wait and a resume query.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "src/cloud/api.hpp"
#include "src/errors.hpp"

namespace lexora::cloud {

inline constexpr std::uint64_t kChunkSize = 8ull * 1024 * 1024;
inline constexpr std::uint32_t kMaxRetries = 6;  // the 7th consecutive failure ends the upload
// Chunk replies in a row that acknowledge nothing new before the session counts as stuck.
inline constexpr std::uint32_t kMaxStalledReplies = 7;

enum class UploadOutcome { Completed, Cancelled };

namespace upload_step {
struct Done {};
struct Continue {
    std::uint64_t next_offset;
};
struct Retry {
    std::string message;
};
}  // namespace upload_step
using UploadStep = std::variant<upload_step::Done, upload_step::Continue, upload_step::Retry>;

CommandError upload_failed(const std::string& message);

// Interprets one reply of a session; throws CommandError for a rejection or an unreadable Range.
UploadStep read_upload_response(const HttpResponse& reply);
// The next offset named by a 308's Range header value (nothing = header absent).
std::uint64_t next_offset_from_range(const std::optional<std::string>& range);

// Uploads the file; the progress function gets the part's percentage (0 to 100).
// Throws CommandError (cloud_upload_failed).
UploadOutcome upload_part(const CloudClient& client, const std::string& session_url, const std::filesystem::path& file,
                          const std::atomic<bool>& cancel, const std::function<void(double)>& progress);

}  // namespace lexora::cloud
