#pragma once
// yt-dlp: the command line that extracts the audio of a web page as m4a, the reading of its
// progress lines, and the look-up of its latest release tag.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shell/json.hpp"
#include "src/download/http.hpp"

namespace lexora::download {

// One JSON line per progress report, ending in a real line feed (125 bytes).
inline constexpr std::string_view kProgressTemplate =
    "{\"progress\": \"%(progress.percent)s\", \"total_bytes\": \"%(progress.total_bytes)s\", "
    "\"progress_str\": \"%(progress._percent_str)s\"}\n";
inline constexpr const char* kReleaseUserAgent = "zuvo-app";
inline constexpr const char* kLatestReleasePath = "/repos/yt-dlp/yt-dlp/releases/latest";

// The release asset of each platform and processor, keyed "<platform>-<arch>" as the shell's os
// service names them. The user interface installs the asset under the same name in the local data
// folder, so both sides find the tool by this one table.
struct YtdlpAsset {
    std::string_view key, file_name;
};
inline constexpr YtdlpAsset kYtdlpAssets[] = {
    {"windows-x86_64", "yt-dlp.exe"},     {"windows-aarch64", "yt-dlp_arm64.exe"},
    {"linux-x86_64", "yt-dlp_linux"},     {"linux-aarch64", "yt-dlp_linux_aarch64"},
    {"macos-x86_64", "yt-dlp_macos"},     {"macos-aarch64", "yt-dlp_macos"},
};

// The key of the platform this program was built for.
#if defined(__x86_64__)
inline constexpr std::string_view kBuildPlatformKey = "linux-x86_64";
#elif defined(__aarch64__)
inline constexpr std::string_view kBuildPlatformKey = "linux-aarch64";
#else
inline constexpr std::string_view kBuildPlatformKey = "linux-unknown";
#endif

// The asset's file name for a key, or nothing when yt-dlp publishes none for it.
std::optional<std::string_view> ytdlp_asset_name(std::string_view key);

// The executable of this build's platform in the local data folder. Throws lexora::Error when
// yt-dlp publishes no asset for it.
std::filesystem::path ytdlp_executable(const std::filesystem::path& local_data);

// The full argument vector: the executable, the options, "--" and the URL, so a URL that begins
// with "-" is never read as an option. A "%" in the output path is written "%%" so the path is
// taken literally, not as an output template.
std::vector<std::string> ytdlp_argv(const std::filesystem::path& executable, const std::string& url,
                                    const std::string& out_path, const std::string& ffmpeg_location);

// The percentage of one standard-output line, or nothing when the line is not a usable progress line.
std::optional<float> parse_progress_line(std::string_view raw_line);
// A 32-bit value as a JSON number written in its shortest form (45.3, not 45.29999923706055).
shell::json progress_payload(float percent);

// Invalid UTF-8 sequences replaced by U+FFFD.
std::string lossy_utf8(std::string_view bytes);
// The lines of a captured standard error joined with line feeds, up to the first line that is
// not valid UTF-8 (line endings "\n" or "\r\n" removed).
std::string join_error_lines(std::string_view captured);

struct AudioRun {
    const std::atomic<bool>* cancel = nullptr;
    std::function<void(float percent)> on_progress;
    std::chrono::milliseconds cancel_poll{150};  // the process runner's look at the flag
};

// Runs yt-dlp to its end. Returns normally on exit status 0 or after a cancellation (the process
// is killed). Throws lexora::Error: the start failure, or "Failed to download audio: <stderr>".
void run_ytdlp(const std::vector<std::string>& argv, const AudioRun& run);

// base + kLatestReleasePath (a trailing "/" of the base is dropped).
std::string latest_release_url(const std::string& base);
// The "tag_name" of a release answer. Throws "error decoding response body" or
// "missing tag_name in latest release response".
std::string parse_release_tag(const std::string& body);
// Both, with the user agent "zuvo-app".
std::string latest_ytdlp_tag(const std::string& base, FetchOptions options = {});

}  // namespace lexora::download
