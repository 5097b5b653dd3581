#pragma once
// Working folders and tool helpers shared by the subsystems.
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace lexora {

// Where recordings live while they are made: the application's folder below the user's state
// folder ($XDG_STATE_HOME, default ~/.local/state), on disk. Unlike /tmp it is not emptied at boot
// nor held in memory, so a power cut during a hearing leaves its captures for the next start.
inline constexpr const char* kWorkingRootName = "com.orvanelworks.lexora";
std::filesystem::path working_root();
// "zuvo_temp_<YYYY-MM-DD>" (local date of the call) below `working_root`, created 0700 and owned
// by us. Throws lexora::Error when it cannot be created or is not ours: no shared folder is ever
// used in its place.
std::filesystem::path day_temp_dir();
std::string day_temp_dir_name();  // "zuvo_temp_<YYYY-MM-DD>"
// The lock that the one process owning the working folders holds for its whole life:
// "instance.lock" below `working_root`, which is created private (0700) when missing.
inline constexpr const char* kInstanceLockName = "instance.lock";
std::filesystem::path instance_lock_file();

// ffmpeg on PATH (absolute entries only; a leading "~" is the home folder), else next to the
// executable; never in the current folder.
std::optional<std::filesystem::path> find_ffmpeg();
std::string get_ffmpeg_path_text();  // find_ffmpeg as text, "" when not found
// The cloud pipeline's choice: "ffmpeg" in the application's own folder when an entry of that name
// is there (any kind: the application ships it), else find_ffmpeg's search. `own_folder` is the
// folder of the executable, or nothing when it cannot be determined.
std::optional<std::filesystem::path> find_own_ffmpeg_first(const std::optional<std::filesystem::path>& own_folder);
std::optional<std::filesystem::path> executable_folder();  // the folder of the running executable

std::string timestamp_name(std::time_t when = std::time(nullptr));  // local "%Y-%m-%d %H-%M-%S"
std::string random_name();     // 10 characters of [A-Za-z0-9] from a CSPRNG

// ffmpeg's duration of a media file in seconds. Throws lexora::Error ("ffmpeg reported no duration").
double probe_duration(const std::filesystem::path& ffmpeg, const std::filesystem::path& media);
// Parses ffmpeg's standard error for its own "Duration: " line (exposed for tests). `input` is
// the input argument ffmpeg was given; its echoes are ignored, so a file name cannot fake a duration.
std::optional<double> parse_ffmpeg_duration(const std::string& stderr_text, std::string_view input = {});

// "file:" URL form of a path for ffmpeg's input and output arguments, so a name that looks like
// an option or a protocol ("-i", "http:x") is always read as a file.
std::string ffmpeg_file_arg(const std::filesystem::path& path);

// Shows the entry selected in its folder in the file manager (org.freedesktop.FileManager1
// ShowItems on the session bus), else opens the folder that holds it; reports nothing.
void reveal_in_file_manager(const std::filesystem::path& path);

}  // namespace lexora
