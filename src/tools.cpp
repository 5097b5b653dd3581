#include "src/tools.hpp"

#include <gio/gio.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>

#include "shell/paths.hpp"
#include "src/errors.hpp"
#include "src/logging.hpp"
#include "src/process.hpp"

namespace lexora {

namespace fs = std::filesystem;

namespace {

std::string local_time(const char* format, std::time_t when = std::time(nullptr)) {
    std::tm tm{};
    localtime_r(&when, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, format, &tm);
    return buf;
}

constexpr const char* kFfmpegName = "ffmpeg";
constexpr int kFileManagerCallTimeoutMs = 10000;

bool is_file_or_link(const fs::path& p) {
    std::error_code ec;
    auto st = fs::symlink_status(p, ec);
    if (ec) return false;
    if (fs::is_symlink(st)) return true;
    return fs::is_regular_file(st);
}

}  // namespace

std::string day_temp_dir_name() { return local_time("zuvo_temp_%Y-%m-%d"); }

fs::path working_root() { return shell::xdg_dir("XDG_STATE_HOME", ".local/state") / kWorkingRootName; }

// A fresh home has no state folder yet: create it like `mkdir -p`, private as XDG asks. A failure
// shows in what is then made inside it.
static fs::path created_working_root() {
    fs::path root = working_root();
    std::error_code ec;
    if (!fs::is_directory(root, ec)) {
        fs::create_directories(root, ec);
        ::chmod(root.c_str(), 0700);
    }
    return root;
}

fs::path instance_lock_file() { return created_working_root() / kInstanceLockName; }

fs::path day_temp_dir() {
    fs::path dir = created_working_root() / day_temp_dir_name();
    if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        throw Error("cannot create the working folder " + dir.string()).caused_by(std::strerror(errno));
    struct stat st {};
    if (::lstat(dir.c_str(), &st) != 0)
        throw Error("cannot read the working folder " + dir.string()).caused_by(std::strerror(errno));
    // Another user (or a link planted by one) must not receive our recordings.
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        throw Error("the working folder " + dir.string() + " is not a folder of our own");
    if ((st.st_mode & 0077) != 0 && ::chmod(dir.c_str(), 0700) != 0)
        throw Error("cannot make the working folder " + dir.string() + " private").caused_by(std::strerror(errno));
    return dir;
}

std::optional<fs::path> find_ffmpeg() {
    // 1. The search path, in order. A leading "~" component stands for the home folder when HOME
    //    is set; entries that stay relative (including the empty entry, which means the current
    //    folder) are skipped: ffmpeg is never taken from the current folder.
    if (const char* path = std::getenv("PATH"); path && *path) {
        const char* home = std::getenv("HOME");
        std::string entries(path);
        std::size_t start = 0;
        while (start <= entries.size()) {
            std::size_t colon = entries.find(':', start);
            std::string entry = entries.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
            start = colon == std::string::npos ? entries.size() + 1 : colon + 1;
            if ((entry == "~" || entry.rfind("~/", 0) == 0) && home && *home) entry = std::string(home) + entry.substr(1);
            if (entry.empty() || entry[0] != '/') continue;
            fs::path candidate = fs::path(entry) / kFfmpegName;
            if (is_file_or_link(candidate)) return candidate;
        }
    }
    // 2. Beside the running executable (any kind of entry, links followed).
    auto own = executable_folder();
    if (!own) return std::nullopt;
    std::error_code ec;
    fs::path beside = *own / kFfmpegName;
    if (fs::exists(beside, ec)) return beside;
    return std::nullopt;
}

std::optional<fs::path> executable_folder() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec || !exe.has_parent_path()) return std::nullopt;
    return exe.parent_path();
}

std::optional<fs::path> find_own_ffmpeg_first(const std::optional<fs::path>& own_folder) {
    if (own_folder && !own_folder->empty()) {
        std::error_code ec;
        fs::path own = *own_folder / kFfmpegName;
        if (fs::exists(fs::symlink_status(own, ec))) return own;
    }
    return find_ffmpeg();
}

std::string get_ffmpeg_path_text() {
    auto p = find_ffmpeg();
    return p ? p->string() : "";
}

std::string timestamp_name(std::time_t when) { return local_time("%Y-%m-%d %H-%M-%S", when); }

std::string random_name() {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    while (out.size() < 10) {
        unsigned char bytes[32];
        if (getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) continue;
        for (unsigned char b : bytes) {
            if (b >= 248) continue;  // 248 = 4 * 62: rejecting the rest keeps the draw uniform
            out += alphabet[b % 62];
            if (out.size() == 10) break;
        }
    }
    return out;
}

std::optional<double> parse_ffmpeg_duration(const std::string& stderr_text, std::string_view input) {
    // ffmpeg echoes the input's name ("Input #0, wav, from 'file:/a/b.wav':"); a name may hold
    // "Duration: " and even line feeds, so every copy of the name we passed is cut out first.
    std::string text = stderr_text;
    if (!input.empty())
        for (std::size_t at = text.find(input); at != std::string::npos; at = text.find(input, at)) text.erase(at, input.size());
    // ffmpeg's own line is indented: "  Duration: 00:01:23.45, start: ...". Only a line that starts
    // with it counts (metadata continuation lines start with a long indent and ": ").
    std::size_t at = std::string::npos;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t eol = text.find('\n', pos);
        std::string_view line(text.data() + pos, (eol == std::string::npos ? text.size() : eol) - pos);
        std::size_t first = line.find_first_not_of(' ');
        if (first != std::string_view::npos && line.substr(first).rfind("Duration: ", 0) == 0) {
            at = pos + first + 10;
            break;
        }
        if (eol == std::string::npos) break;
        pos = eol + 1;
    }
    if (at == std::string::npos) return std::nullopt;
    std::size_t end = text.find_first_of(",\n", at);
    std::string value = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.back()))) value.pop_back();
    while (!value.empty() && std::isspace(static_cast<unsigned char>(value.front()))) value.erase(0, 1);
    double parts[3];
    std::stringstream pieces(value);
    std::string piece;
    for (double& part : parts) {
        if (!std::getline(pieces, piece, ':') || piece.empty()) return std::nullopt;
        char* stop = nullptr;
        errno = 0;
        part = std::strtod(piece.c_str(), &stop);
        if (errno != 0 || *stop != '\0' || !std::isfinite(part)) return std::nullopt;
    }
    double total = parts[0] * 3600 + parts[1] * 60 + parts[2];
    if (!std::isfinite(total) || total < 0) return std::nullopt;
    return total;
}

double probe_duration(const fs::path& ffmpeg, const fs::path& media) {
    ProcessSpec job;
    job.argv = {ffmpeg.string(), "-hide_banner", "-i", ffmpeg_file_arg(media)};
    job.keep_stderr = true;
    ProcessOutcome outcome = run_process(job);
    if (auto d = parse_ffmpeg_duration(outcome.err, job.argv[3])) return *d;
    throw Error("ffmpeg reported no duration");
}

std::string ffmpeg_file_arg(const fs::path& path) {
    fs::path absolute = path.is_absolute() ? path : fs::absolute(path);
    return "file:" + absolute.string();
}

static bool show_items_over_dbus(const std::string& uri) {
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        LOG_DEBUG("lexora::tools", "no session bus for the file manager: {}", error ? error->message : "unknown");
        if (error) g_error_free(error);
        return false;
    }
    const gchar* uris[] = {uri.c_str(), nullptr};
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems",
        g_variant_new("(^ass)", uris, ""), nullptr, G_DBUS_CALL_FLAGS_NONE, kFileManagerCallTimeoutMs, nullptr, &error);
    g_object_unref(bus);
    if (!reply) {
        LOG_DEBUG("lexora::tools", "the file manager did not show {}: {}", uri, error ? error->message : "unknown");
        if (error) g_error_free(error);
        return false;
    }
    g_variant_unref(reply);
    return true;
}

void reveal_in_file_manager(const fs::path& path) {
    try {
        fs::path absolute = path.is_absolute() ? path : fs::absolute(path);
        gchar* uri = g_filename_to_uri(absolute.c_str(), nullptr, nullptr);
        if (uri) {
            bool shown = show_items_over_dbus(uri);
            g_free(uri);
            if (shown) return;
        }
        // No file manager on the bus: open the folder that holds the entry (never the entry itself,
        // which would run or open the file).
        fs::path parent = absolute.parent_path();
        if (parent.empty()) return;
        spawn_detached({"xdg-open", parent.string()});
    } catch (const std::exception& e) {
        LOG_DEBUG("lexora::tools", "cannot reveal {}: {}", path.string(), e.what());
    }
}

}  // namespace lexora
