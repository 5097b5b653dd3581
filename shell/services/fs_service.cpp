// Service "fs": files and folders for the pages. Every path argument passed the file-system scope
// check first (shell/permissions.hpp); `options.baseDir` names a folder that a relative path is
// below (copy_file and rename: `options.fromPathBaseDir`, `options.toPathBaseDir`).
//   exists {path} → bool
//   mkdir {path, options?: {recursive?, mode?}} → null
//   read_dir {path} → [{name, isDirectory, isFile, isSymlink}...]
//   read_file {path} → the bytes as base64 text
//   read_text_file {path} → text (the file must be UTF-8)
//   read_text_file_lines {path} → rid; read_text_file_lines_next {rid} → {lines: [..], done}
//       (up to 1000 lines and about 16 MiB per call, without their line ends; the rid closes
//       itself when done)
//   Reads take regular files only (a pipe or a device could block or never end) and at most
//   64 MiB at once: a file, or one line; media reaches the page through the asset route instead.
//   write_file {path, data: base64 | [bytes], options?: {append?, create? (true), createNew?, mode?}} → null
//   write_text_file {path, data: text, options?: as write_file} → null (both flushed to the disk)
//   create {path} → rid of the file opened for writing (created or truncated)
//   write {rid, data: base64 | [bytes]} → number of bytes written;  ftruncate {rid, len?} → null
//   copy_file {fromPath, toPath} → null (replaces the target; the copy and its folder flushed to the disk)
//   rename {fromPath, toPath} → null (the folder of toPath flushed to the disk after it)
//   remove {path, options?: {recursive?}} → null (a folder with entries needs recursive)
//   truncate {path, len?} → null
// Failures answer "<what failed> `<path>`: <system error> (os error N)".
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

#include "shell/permissions.hpp"
#include "shell/services/register.hpp"
#include "shell/services/service.hpp"
#include "shell/store.hpp"  // os_error_text, sync_file_contents, sync_folder_of
#include "shell/strict_json.hpp"

namespace shell::services {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kLinesPerCall = 1000;
constexpr std::size_t kMaxReadBytes = 64 << 20;       // one file read whole, or one line
constexpr std::size_t kLinesBytesPerCall = 16 << 20;  // a call of read_text_file_lines_next stops past this

struct OpenFile {
    int fd = -1;
    fs::path path;
    OpenFile() = default;
    OpenFile(OpenFile&& other) noexcept : fd(std::exchange(other.fd, -1)), path(std::move(other.path)) {}
    OpenFile& operator=(OpenFile&& other) noexcept {
        std::swap(fd, other.fd);
        std::swap(path, other.path);
        return *this;
    }
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};

[[noreturn]] void fail(const std::string& what, const fs::path& path, int err) {
    throw ServiceError(what + " `" + path.string() + "`: " + os_error_text(err));
}

[[noreturn]] void refuse(const fs::path& path, const std::string& why) {
    throw ServiceError("failed to read file `" + path.string() + "`: " + why);
}

std::string size_text(std::size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

// Opens a file for reading; only a regular file is taken. The open itself never waits (a pipe
// without a writer would hold it forever).
OpenFile open_for_reading(const fs::path& path) {
    OpenFile file;
    file.path = path;
    file.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (file.fd < 0) fail("failed to open file", path, errno);
    struct stat st {};
    if (::fstat(file.fd, &st) != 0) fail("failed to read file", path, errno);
    if (S_ISDIR(st.st_mode)) fail("failed to read file", path, EISDIR);
    if (!S_ISREG(st.st_mode)) refuse(path, "not a regular file (a device, pipe or socket is never read)");
    return file;
}

struct LineReader {
    std::mutex mutex;
    OpenFile file;
    std::string buffer;     // read from the file; what is before `start` has been handed out
    std::size_t start = 0;
    bool at_end = false;
    bool empty() const { return start == buffer.size(); }
};

// Reads the next piece of the file into the reader's buffer; false at the end.
bool read_more(LineReader& reader) {
    reader.buffer.erase(0, reader.start);
    reader.start = 0;
    char chunk[65536];
    ssize_t n;
    do n = ::read(reader.file.fd, chunk, sizeof chunk);
    while (n < 0 && errno == EINTR);
    if (n < 0) fail("failed to read file", reader.file.path, errno);
    reader.buffer.append(chunk, static_cast<std::size_t>(n));
    if (n == 0) reader.at_end = true;
    return n > 0;
}

// Whether nothing is left to read.
bool finished(LineReader& reader) {
    if (reader.empty() && !reader.at_end) read_more(reader);
    return reader.empty() && reader.at_end;
}

// The next line of the file without its line end, or nothing at the end.
std::optional<std::string> next_line(LineReader& reader) {
    std::size_t searched = 0;  // bytes after `start` known to hold no line end
    while (true) {
        std::size_t newline = reader.buffer.find('\n', reader.start + searched);
        std::size_t end = newline;
        if (newline == std::string::npos) {
            searched = reader.buffer.size() - reader.start;
            if (searched > kMaxReadBytes) refuse(reader.file.path, "a line is longer than " + size_text(kMaxReadBytes));
            if (!reader.at_end && read_more(reader)) continue;
            if (reader.empty()) return std::nullopt;
            end = reader.buffer.size();  // the last line, without a line end
        }
        std::string line = reader.buffer.substr(reader.start, end - reader.start);
        reader.start = std::min(end + 1, reader.buffer.size());
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return line;
    }
}

json options_of(Call& c) { return arg_object(c, "options"); }

fs::path path_arg(Call& c, const char* key, const char* base_key) {
    json opts = options_of(c);
    const json& args = c.args();
    json path = args.is_object() && args.contains(key) ? args[key] : json();
    if (path.is_null()) invalid_arg(c, key, std::string("command ") + c.operation + " missing required key " + key);
    try {
        return resolve_fs_path(c.app.paths(), path, opts.contains(base_key) ? opts[base_key] : json());
    } catch (const std::invalid_argument& e) {
        invalid_arg(c, key, e.what());
    }
}

fs::path path_of(Call& c) { return path_arg(c, "path", "baseDir"); }

std::string read_all(const fs::path& path) {
    OpenFile file = open_for_reading(path);
    std::string too_large = "the file is larger than " + size_text(kMaxReadBytes) + ", the most a page reads at once";
    struct stat st {};
    if (::fstat(file.fd, &st) == 0 && static_cast<std::uint64_t>(st.st_size) > kMaxReadBytes) refuse(path, too_large);
    std::string out;
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(file.fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("failed to read file", path, errno);
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.size() > kMaxReadBytes) refuse(path, too_large);  // it grew while read
    }
    return out;
}

void write_all(int fd, const std::string& data, const fs::path& path) {
    std::size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            fail("failed to write file", path, errno);
        }
        done += static_cast<std::size_t>(n);
    }
}

// Flushes a written file to the disk. The page makes a project of a recording by copying it in,
// then removes the original: the copy must be on the disk first. A file that cannot be flushed
// (a pipe) counts as written, as in write_file.
void flush_file(const fs::path& path) {
    if (int err = shell::sync_file_contents(path)) fail("failed to flush file", path, err);
}

void write_file(Call& c, const fs::path& path, const std::string& data) {
    json o = options_of(c);
    bool append = o.value("append", false);
    bool create = o.value("create", true);
    bool create_new = o.value("createNew", false);
    mode_t mode = o.contains("mode") && o["mode"].is_number_unsigned() ? static_cast<mode_t>(o["mode"].get<unsigned>()) : 0666;
    int flags = O_WRONLY | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    if (create_new) flags |= O_CREAT | O_EXCL;
    else if (create) flags |= O_CREAT;
    int fd = ::open(path.c_str(), flags, mode);
    if (fd < 0) fail("failed to open file", path, errno);
    try {
        write_all(fd, data, path);
        // On the disk before the call answers: the page writes a project to a temporary file and
        // then renames it over the old one, and without this a power loss can leave the renamed
        // file empty. A file that cannot be flushed (a pipe) counts as written.
        if (::fsync(fd) != 0 && errno != EINVAL) fail("failed to write file", path, errno);
    } catch (...) {
        ::close(fd);
        throw;
    }
    if (::close(fd) != 0) fail("failed to write file", path, errno);
}

std::string bytes_of(Call& c, const char* key) { return arg_bytes(c, key); }

}  // namespace

void register_fs_service(App& app) {
    Service s("fs");
    s.op("exists", [](Call& c) -> json {
        struct stat st {};
        return ::lstat(path_of(c).c_str(), &st) == 0;
    }, Run::Background);
    s.op("mkdir", [](Call& c) -> json {
        fs::path p = path_of(c);
        json o = options_of(c);
        mode_t mode = o.contains("mode") && o["mode"].is_number_unsigned() ? static_cast<mode_t>(o["mode"].get<unsigned>()) : 0777;
        if (o.value("recursive", false)) {
            std::error_code ec;
            fs::create_directories(p, ec);
            if (ec) fail("failed to create directory", p, ec.value());
            return nullptr;
        }
        if (::mkdir(p.c_str(), mode) != 0) fail("failed to create directory", p, errno);
        return nullptr;
    }, Run::Background);
    s.op("read_dir", [](Call& c) -> json {
        fs::path p = path_of(c);
        std::error_code ec;
        fs::directory_iterator it(p, ec);
        if (ec) fail("failed to read directory", p, ec.value());
        json out = json::array();
        for (; it != fs::directory_iterator(); it.increment(ec)) {
            if (ec) fail("failed to read directory", p, ec.value());
            const auto& entry = *it;
            std::error_code e2;
            bool link = entry.is_symlink(e2);
            // A name that is not UTF-8 is listed with U+FFFD for its invalid bytes rather than
            // failing the whole folder.
            out.push_back({{"name", valid_utf8(entry.path().filename().string())},
                           {"isDirectory", entry.is_directory(e2)},
                           {"isFile", entry.is_regular_file(e2)},
                           {"isSymlink", link}});
        }
        return out;
    }, Run::Background);
    s.op("read_file", [](Call& c) -> json { return base64_encode(read_all(path_of(c))); }, Run::Background);
    s.op("read_text_file", [](Call& c) -> json {
        fs::path p = path_of(c);
        std::string text = read_all(p);
        if (!is_valid_utf8(text)) throw ServiceError("failed to read file `" + p.string() + "`: the file is not UTF-8 text");
        return text;
    }, Run::Background);
    s.op("read_text_file_lines", [](Call& c) -> json {
        auto reader = std::make_shared<LineReader>();
        reader->file = open_for_reading(path_of(c));
        return resources(c.app).add(reader, c.window(), "fs-lines");
    }, Run::Background);
    s.op("read_text_file_lines_next", [](Call& c) -> json {
        auto rid = arg_u64(c, "rid");
        auto reader = resources(c.app).get<LineReader>(rid, "fs-lines", c.window());
        std::lock_guard lock(reader->mutex);
        json lines = json::array();
        std::size_t bytes = 0;
        bool done = false;
        while (lines.size() < kLinesPerCall && bytes < kLinesBytesPerCall) {
            std::optional<std::string> line = next_line(*reader);
            if (!line) {
                done = true;
                break;
            }
            if (!is_valid_utf8(*line)) throw ServiceError("failed to read file: a line is not UTF-8 text");
            bytes += line->size();
            lines.push_back(std::move(*line));
        }
        if (!done && finished(*reader)) done = true;
        if (done) resources(c.app).close(rid);
        return json{{"lines", lines}, {"done", done}};
    }, Run::Background);
    s.op("write_file", [](Call& c) -> json {
        fs::path p = path_of(c);
        write_file(c, p, bytes_of(c, "data"));
        return nullptr;
    }, Run::Background);
    s.op("write_text_file", [](Call& c) -> json {
        fs::path p = path_of(c);
        write_file(c, p, arg_string(c, "data"));
        return nullptr;
    }, Run::Background);
    s.op("create", [](Call& c) -> json {
        fs::path p = path_of(c);
        auto file = std::make_shared<OpenFile>();
        file->path = p;
        file->fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
        if (file->fd < 0) fail("failed to create file", p, errno);
        return resources(c.app).add(file, c.window(), "fs-file");
    }, Run::Background);
    s.op("write", [](Call& c) -> json {
        auto file = resources(c.app).get<OpenFile>(arg_u64(c, "rid"), "fs-file", c.window());
        std::string data = bytes_of(c, "data");
        write_all(file->fd, data, file->path);
        return data.size();
    }, Run::Background);
    s.op("ftruncate", [](Call& c) -> json {
        auto file = resources(c.app).get<OpenFile>(arg_u64(c, "rid"), "fs-file", c.window());
        auto len = opt_u64(c, "len").value_or(0);
        if (::ftruncate(file->fd, static_cast<off_t>(len)) != 0) fail("failed to truncate file", file->path, errno);
        return nullptr;
    }, Run::Background);
    s.op("copy_file", [](Call& c) -> json {
        fs::path from = path_arg(c, "fromPath", "fromPathBaseDir"), to = path_arg(c, "toPath", "toPathBaseDir");
        std::error_code ec;
        if (!fs::is_regular_file(from, ec)) fail("failed to copy file", from, ec ? ec.value() : (fs::exists(from) ? EISDIR : ENOENT));
        fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
        if (ec) fail("failed to copy file to `" + to.string() + "` from", from, ec.value());
        flush_file(to);
        sync_folder_of(to);
        return nullptr;
    }, Run::Background);
    s.op("rename", [](Call& c) -> json {
        fs::path from = path_arg(c, "fromPath", "fromPathBaseDir"), to = path_arg(c, "toPath", "toPathBaseDir");
        if (::rename(from.c_str(), to.c_str()) != 0) fail("failed to rename to `" + to.string() + "` from", from, errno);
        sync_folder_of(to);  // the new name reaches the disk too
        return nullptr;
    }, Run::Background);
    s.op("remove", [](Call& c) -> json {
        fs::path p = path_of(c);
        bool recursive = options_of(c).value("recursive", false);
        struct stat st {};
        if (::lstat(p.c_str(), &st) != 0) fail("failed to remove", p, errno);
        if (S_ISDIR(st.st_mode)) {
            if (recursive) {
                std::error_code ec;
                fs::remove_all(p, ec);
                if (ec) fail("failed to remove directory", p, ec.value());
            } else if (::rmdir(p.c_str()) != 0) {
                fail("failed to remove directory", p, errno);
            }
        } else if (::unlink(p.c_str()) != 0) {
            fail("failed to remove file", p, errno);
        }
        return nullptr;
    }, Run::Background);
    s.op("truncate", [](Call& c) -> json {
        fs::path p = path_of(c);
        auto len = opt_u64(c, "len").value_or(0);
        if (::truncate(p.c_str(), static_cast<off_t>(len)) != 0) fail("failed to truncate file", p, errno);
        return nullptr;
    }, Run::Background);
    s.install(app);
}

}  // namespace shell::services
