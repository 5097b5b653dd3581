/*
 * Works out paths for the page and lists media files, mostly by handling names as text and asking
 * the file system only what exists. The commands at the end decode their arguments and pass them
 * to the functions above, which hold the rules. Output names are built from split_name's stem, and
 * caller-supplied endings are checked first so that they cannot lead into another folder. No
 * function here creates an output file itself; the caller gets a path to use.
 */
#include "src/cmd/files.hpp"

#include <dirent.h>
#include <glib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <set>

#include "src/errors.hpp"
#include "src/tools.hpp"

namespace lexora {

namespace fs = std::filesystem;

namespace {

// The last component, or nothing for "", "/", "a/", "." and "..".
std::optional<std::string> file_name_of(const fs::path& p) {
    std::string name = p.filename().string();
    if (name.empty() || name == "." || name == "..") return std::nullopt;
    return name;
}

// Stem and extension: the extension follows the last "." unless that dot starts the name.
std::pair<std::string, std::optional<std::string>> split_name(const std::string& name) {
    // "archive.tar.gz" splits into "archive.tar" and "gz", and ".profile" has no extension.
    // "clip." has one, but it is empty, which is not the same as none.
    auto dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0) return {name, std::nullopt};
    return {name.substr(0, dot), name.substr(dot + 1)};
}

// Follows links, so a link whose target is gone counts as absent.
bool exists_following_links(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

bool is_valid_utf8(const std::string& s) { return g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr); }

// Changes ASCII letters only, whatever the locale; the bytes of other UTF-8 characters stay as
// they are.
std::string ascii_lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

std::string strip_leading_dots(const std::string& s) {
    std::size_t i = s.find_first_not_of('.');
    return i == std::string::npos ? std::string() : s.substr(i);
}

// One listing in progress: seen and out are shared by the whole recursion. wanted is borrowed, so
// the caller's vector must outlive the walk.
struct Walk {
    const std::vector<std::string>* wanted;  // lower-case extensions
    bool recursive;
    std::set<std::pair<dev_t, ino_t>> seen;  // folders already walked: a link cycle is entered once
    std::vector<std::string> out;

    // Reads dir and reports its files under shown; both grow by the same names on the way down. A
    // folder that cannot be read is skipped without an error, so the rest of the listing survives.
    void folder(const fs::path& dir, const fs::path& shown) {
        struct stat st {};
        if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
        // Keyed by device and inode, not by path: a folder reached under two names is listed under
        // the first one only.
        if (!seen.insert({st.st_dev, st.st_ino}).second) return;
        DIR* d = ::opendir(dir.c_str());
        if (!d) return;
        std::vector<std::string> names;
        while (dirent* e = ::readdir(d)) {
            std::string name = e->d_name;
            if (name == "." || name == "..") continue;
            names.push_back(std::move(name));
        }
        ::closedir(d);
        // All names are read and the folder is closed before this point, so a deep tree does not
        // hold one open handle per level. Sorting makes the result independent of the order
        // readdir gives.
        std::sort(names.begin(), names.end());  // byte order: "B" before "a"
        for (const std::string& name : names) {
            // The paths go out as JSON text, which cannot carry a name that is not UTF-8.
            if (!is_valid_utf8(name)) continue;
            fs::path entry = dir / name, entry_shown = shown / name;
            struct stat es {};
            if (::stat(entry.c_str(), &es) != 0) continue;
            // Files and subfolders are handled in one pass: with "a.mp4", folder "b" and "c.mp4",
            // the files in "b" come out between the other two.
            if (S_ISREG(es.st_mode)) consider(name, entry_shown);
            if (recursive && S_ISDIR(es.st_mode)) folder(entry, entry_shown);
        }
    }

    void consider(const std::string& name, const fs::path& shown) {
        auto ext = split_name(name).second;
        if (!ext) return;
        std::string lower = ascii_lower(*ext);
        if (std::find(wanted->begin(), wanted->end(), lower) == wanted->end()) return;
        out.push_back(shown.string());
    }
};

}  // namespace

// For "/v/talk.mov" and "mp4" the result is "/v/talk.mp4"; the extension is given without its dot.
// An empty one leaves "/v/talk". A source without a file name, such as "/v/", keeps its path and
// is named "Untitled".
json save_path_for(const std::string& src_path, const std::string& target_ext) {
    if (target_ext.find('/') != std::string::npos || target_ext.find('\\') != std::string::npos)
        throw Error("the extension `" + target_ext + "` holds a path separator");
    fs::path src(src_path);
    fs::path result = src;
    if (auto name = file_name_of(src)) {
        std::string file = split_name(*name).first;
        if (!target_ext.empty()) file += "." + target_ext;
        result = src.parent_path() / file;
    }
    std::string name = file_name_of(result).value_or("Untitled");
    return json{{"name", name}, {"path", result.string()}};  // "name" sorts before "path", as required
}

// The suffix brings its own extension. "/v/talk.mov" with "_cut.wav" gives "/v/talk_cut.wav" or,
// if that exists, "/v/talk (1)_cut.wav", then (2) and so on.
std::string free_destination_path(const std::string& src, const std::string& suffix) {
    if (suffix.find('/') != std::string::npos || suffix.find('\\') != std::string::npos || suffix.find("..") != std::string::npos)
        throw Error("the suffix `" + suffix + "` may not hold a path separator or \"..\"");
    fs::path source(src);
    auto name = file_name_of(source);
    if (!name) throw Error("filename");
    std::string stem = split_name(*name).first;
    fs::path parent = source.parent_path();
    fs::path candidate = parent / (stem + suffix);
    for (unsigned long n = 1; exists_following_links(candidate); ++n)
        candidate = parent / (stem + " (" + std::to_string(n) + ")" + suffix);
    return candidate.string();
}

// The length is counted after leading dots are removed: ".MP3" gives "mp3", while "tar.gz" falls
// back to "m4a" because of its inner dot.
std::string temp_path_extension(const std::string& ext) {
    std::string rest = strip_leading_dots(ext);
    if (rest.empty() || rest.size() > 10) return "m4a";
    for (char c : rest)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return "m4a";
    return ascii_lower(rest);
}

// Patterns are plain extensions, not wildcards: ".MP4" is compared as "mp4", and a "*" would be
// taken literally. An empty pattern list returns nothing without touching the disk.
std::vector<std::string> list_media_files(const std::string& folder, const std::vector<std::string>& patterns,
                                          bool recursive) {
    std::vector<std::string> wanted;
    for (auto& p : patterns) wanted.push_back(ascii_lower(strip_leading_dots(p)));
    if (wanted.empty()) return {};
    Walk walk{&wanted, recursive, {}, {}};
    walk.folder(fs::path(folder), fs::path(folder));
    return walk.out;
}

fs::path default_projects_path() {
    // The string belongs to GLib and must not be freed; it can be null when no such folder is
    // configured.
    const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
    if (documents && *documents) return fs::path(documents) / "Zuvo";
    // No XDG entry for it: the conventional folder in the home folder.
    const char* home = std::getenv("HOME");
    if (home && *home == '/') return fs::path(home) / "Documents" / "Zuvo";
    throw Error("the Documents folder cannot be resolved: no XDG_DOCUMENTS_DIR and no HOME");
}

namespace cmd {

json get_save_path(CommandContext& ctx) {
    std::string src = ctx.arg("srcPath", decode_string);
    std::string ext = ctx.arg("targetExt", decode_string);
    return save_path_for(src, ext);
}

json get_default_projects_path(CommandContext&) { return default_projects_path().string(); }

json get_path_dst(CommandContext& ctx) {
    std::string src = ctx.arg("src", decode_string);
    std::string suffix = ctx.arg("suffix", decode_string);
    return free_destination_path(src, suffix);
}

// Only composes the path: the time stamp and the random part keep names apart, and the extension
// is reduced to letters and digits first.
json get_temp_path(CommandContext& ctx) {
    std::string ext = ctx.arg("ext", decode_string);
    fs::path dir = day_temp_dir();
    return (dir / (timestamp_name() + "-" + random_name() + "." + temp_path_extension(ext))).string();
}

json glob_files(CommandContext& ctx) {
    std::string folder = ctx.arg("folder", decode_string);
    std::vector<std::string> patterns = ctx.arg("patterns", decode_string_list);
    bool recursive = ctx.arg("recursive", decode_bool);
    return list_media_files(folder, patterns, recursive);
}

// Shows the path in the file manager; it does not open the file in a program of its own.
json open_path(CommandContext& ctx) {
    std::string path = ctx.arg("path", decode_string);
    reveal_in_file_manager(path);
    return nullptr;
}

// The extension list is decoded and then dropped, so it has no effect on the answer.
json pick_media_paths(CommandContext& ctx) {
    (void)ctx.arg("extensions", decode_string_list);
    // No picker of our own: the page opens the shell's file dialog when this answers null.
    return nullptr;
}

}  // namespace cmd

}  // namespace lexora
