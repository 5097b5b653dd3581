#pragma once
// Which kind of application holds the microphone, and whether a browser window shows Google Meet.
// Pure functions over fixed tables.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace meeting_detect {

// One application that records from a microphone now.
struct AppCandidate {
    std::string name;                     // the program's name (binary name, else the exe's file name)
    std::optional<std::string> exe_path;  // the executable's full path, when known
    std::optional<std::string> bundle_id; // the sandbox application id (Flatpak), when packaged
    // The process that owns the recording stream, as the sound server reports it.
    std::optional<std::uint32_t> stream_pid;
    // For browsers: every running process of the same executable (and the stream's own process);
    // filled in during a detection pass. Window owners are compared against this set.
    std::vector<std::uint32_t> pids;
};

enum class AppKind { Zoom, Teams, Browser, Other };

// Strips leading/trailing Unicode white space, then lower-cases ASCII A-Z only.
std::string normalize_app_name(std::string_view text);

// Trims Unicode white space from both ends of a string (UTF-8).
std::string trim_unicode_space(std::string_view text);

AppKind classify_app(const AppCandidate& candidate);

// "Google Meet", "Meet - …" or "Meet – …" (after trimming; case-sensitive).
bool is_meet_title(std::string_view title);

// The fixed tables (lower case).
const std::vector<std::string_view>& zoom_bundle_ids();
const std::vector<std::string_view>& teams_bundle_ids();
const std::vector<std::string_view>& browser_bundle_ids();
const std::vector<std::string_view>& zoom_names();
const std::vector<std::string_view>& teams_names();
const std::vector<std::string_view>& browser_names();

// The text after the last "/" or "\".
std::string_view file_name_of(std::string_view path);

}  // namespace meeting_detect
