#include "src/cleaner.hpp"

#include <fnmatch.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "shell/paths.hpp"
#include "src/audio/recording_home.hpp"
#include "src/audio/recording_journal.hpp"
#include "src/errors.hpp"
#include "src/logging.hpp"
#include "src/tools.hpp"

namespace lexora {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "lexora::cleaner";

// A folder as text, without one trailing separator.
fs::path without_trailing_separator(const fs::path& folder) {
    std::string text = folder.string();
    if (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

// Removes a folder with everything in it; a path that is not a folder is an error (a symbolic
// link is removed itself, never followed).
void remove_folder(const fs::path& path) {
    std::error_code ec;
    auto st = fs::symlink_status(path, ec);
    if (ec) throw std::system_error(ec);
    if (fs::is_symlink(st)) {
        if (!fs::remove(path, ec) && ec) throw std::system_error(ec);
        return;
    }
    if (!fs::is_directory(st)) throw std::system_error(std::make_error_code(std::errc::not_a_directory));
    fs::remove_all(path, ec);
    if (ec) throw std::system_error(ec);
}

// A recording's audio is never cleaned away: a folder stays while it holds a recording's record
// (its captures, or a finished recording awaiting its project, or one whose project was made but
// whose files are not removed yet) or a capture of one. A folder that cannot be read stays too.
// (A link is not a folder of ours; it is removed.)
bool holds_a_recording(const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_directory(fs::symlink_status(folder, ec))) return false;
    try {
        return !match_in_folder(folder, audio::kJournalPattern).empty() ||
               !match_in_folder(folder, (std::string(audio::kCapturePrefix) + "*").c_str()).empty();
    } catch (const Error& e) {
        log_error(e);
        return true;
    }
}

void remove_folder_or_log(const fs::path& path) {
    LOG_DEBUG(kTarget, "Clean old folder {}", path.string());
    try {
        remove_folder(path);
    } catch (const std::system_error& e) {
        log_error(Error("failed to delete " + path.string() + ": " + e.code().message()));
    }
}

// Today's working folder, created when missing. One that cannot be made (start-up has said so) does
// not keep the old ones from going: on a full disk that gives room back.
fs::path todays_working_folder() {
    try {
        return day_temp_dir();
    } catch (const Error&) {
        return working_root() / day_temp_dir_name();
    }
}

}  // namespace

std::vector<fs::path> match_in_folder(const fs::path& folder, const char* name_pattern) {
    std::vector<fs::path> out;
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    if (ec) throw Error("failed to read " + folder.string()).caused_by(ec.message());
    for (; it != end; it.increment(ec)) {
        if (ec) throw Error("failed to read " + folder.string()).caused_by(ec.message());
        std::string name = it->path().filename().string();
        if (fnmatch(name_pattern, name.c_str(), 0) == 0) out.push_back(it->path());
    }
    std::sort(out.begin(), out.end());
    return out;
}

void clean_old_logs(shell::App& app) {
    LOG_DEBUG(kTarget, "clean old logs");
    fs::path today = log_file_path(app);
    fs::path folder = logs_folder(app);
    LOG_DEBUG(kTarget, "searching old logs in {}", (folder / "log*.txt").string());
    for (const fs::path& match : match_in_folder(folder, "log*.txt")) {
        if (match.lexically_normal() == today.lexically_normal()) {
            LOG_DEBUG(kTarget, "Skip clean of current log path {}", match.string());
            continue;
        }
        LOG_DEBUG(kTarget, "clean old log {}", match.string());
        std::error_code ec;
        auto st = fs::symlink_status(match, ec);
        if (!ec && fs::is_directory(st)) ec = std::make_error_code(std::errc::is_a_directory);
        if (!ec) fs::remove(match, ec);
        if (ec) throw Error("failed to delete " + match.string()).caused_by(ec.message());
    }
}

void clean_old_temp_folders(shell::App& app) {
    (void)app;
    fs::path today = todays_working_folder();
    fs::path root = without_trailing_separator(working_root());
    LOG_DEBUG(kTarget, "searching old files in {}", (root / "zuvo_temp*").string());
    for (const fs::path& match : match_in_folder(root, "zuvo_temp*")) {
        if (match == today) {
            LOG_DEBUG(kTarget, "Skip deletion of {}", match.string());
            continue;
        }
        if (holds_a_recording(match)) {
            LOG_DEBUG(kTarget, "Keep {}: it holds a recording that is not in a project yet", match.string());
            continue;
        }
        remove_folder_or_log(match);
    }
}

void clean_updater_leftovers(shell::App& app) {
    (void)app;
    fs::path today = todays_working_folder();
    // The updater leaves its folders in the system temporary folder, not in ours.
    fs::path tmp = without_trailing_separator(shell::temp_dir());
    LOG_DEBUG(kTarget, "searching old files in {}", (tmp / "zuvo*-updater*").string());
    for (const fs::path& match : match_in_folder(tmp, "zuvo*-updater*")) {
        if (match == today) {
            LOG_DEBUG(kTarget, "Skip deletion of {}", match.string());
            continue;
        }
        std::error_code ec;
        auto st = fs::symlink_status(match, ec);
        if (!ec && fs::is_directory(st)) {
            remove_folder_or_log(match);
        } else {
            LOG_DEBUG(kTarget, "Skipping non-directory path {}", match.string());
        }
    }
}

}  // namespace lexora
