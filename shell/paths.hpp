#pragma once
// The application's standard folders on Linux (XDG base directories joined with the identifier).
#include <filesystem>
#include <string>

namespace shell {

struct AppPaths {
    std::filesystem::path config;      // $XDG_CONFIG_HOME/<id>: settings, logs, audit log
    std::filesystem::path data;        // $XDG_DATA_HOME/<id>
    std::filesystem::path local_data;  // $XDG_DATA_HOME/<id>: tools such as yt-dlp
    std::filesystem::path cache;       // $XDG_CACHE_HOME/<id>
    std::filesystem::path log;         // same as config: the log files live beside the settings
    std::filesystem::path home;
    std::filesystem::path temp;        // the system temporary folder
};

// Throws std::runtime_error when no home folder can be found.
AppPaths resolve_app_paths(const std::string& identifier);

std::filesystem::path home_dir();
std::filesystem::path xdg_dir(const char* variable, const char* fallback_below_home);
std::filesystem::path temp_dir();

}  // namespace shell
