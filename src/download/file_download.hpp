#pragma once
// Verified file download: the body streams into "<target>.part", is checked (complete, not empty,
// model files with a model header, optionally a published SHA-256 sum) and only then replaces the
// target, whose previous version is kept as "<target>.backup" until the move has succeeded.
//
// A side file left behind by an earlier run is published without a request only when that run
// recorded it as complete ("<target>.part.complete": its address and length, written after the
// body was flushed to disk and verified); any other leftover is discarded.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "src/download/http.hpp"

namespace lexora::download {

namespace fs = std::filesystem;

// Waits of the download; tests shorten them, production uses the defaults.
struct DownloadTiming {
    std::chrono::milliseconds publish_retry_pause{200};   // between two publish attempts
    std::chrono::milliseconds stall_timeout{std::chrono::minutes(5)};  // no byte for this long: failure
    std::chrono::milliseconds wait_slice{1000};           // longest single wait before the flag is looked at again
};

inline constexpr int kPublishAttempts = 5;
inline constexpr std::uint64_t kProgressStep = 0x200000;  // 2 MiB between "download_progress" events
inline constexpr std::uint64_t kModelMinimumSize = 0x40000;

// Asks for the body to be checked against a published "SHA2-256SUMS"-style list ("<hex>  <name>"
// lines) before it is published; `entry` is the name looked up in it. `executable` makes the
// verified file executable (0755) before it replaces the target.
struct ChecksumCheck {
    std::string sums_url;
    std::string entry;
    bool executable = false;
};

struct DownloadRequest {
    std::string url;
    fs::path target;
    std::optional<ChecksumCheck> checksum;
};

struct DownloadHooks {
    std::shared_ptr<CancelState> cancel = std::make_shared<CancelState>();
    // Called right before the transfer starts (the cancel listener is registered there) and after
    // it has ended, whatever the outcome.
    std::function<void()> on_transfer_start, on_transfer_end;
    // [downloaded, total] after each growth of more than kProgressStep bytes (known length only).
    std::function<void(std::uint64_t downloaded, std::uint64_t total)> on_progress;
    DownloadTiming timing;
};

fs::path side_file_of(const fs::path& target);       // target + ".part"
fs::path backup_file_of(const fs::path& target);     // target + ".backup"
fs::path completion_record_of(const fs::path& target);  // target + ".part.complete"

// The whole command: leftover, transfer, verification, publication. Throws lexora::Error.
void download_file(const DownloadRequest& request, DownloadHooks& hooks);

void verify_download(const fs::path& file, const fs::path& target);
void publish_download(const fs::path& side_file, const fs::path& target, const DownloadTiming& timing);
void remove_file_if_exists(const fs::path& path);

// Lower-case hex SHA-256 of a file's contents. Throws lexora::Error.
std::string sha256_file(const fs::path& file);
// The sum of `entry` in a checksum list, lower-case; nothing when absent.
std::optional<std::string> find_checksum(const std::string& list, const std::string& entry);
// The last path segment of a URL (without query or fragment), "" when none.
std::string url_file_name(const std::string& url);

}  // namespace lexora::download
