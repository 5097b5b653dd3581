// Service "fs": files and folders for the pages. Every path argument passed the file-system scope
// check first (shell/permissions.hpp); `options.baseDir` names a folder that a relative path is
// below (copy_file and rename: `options.fromPathBaseDir`, `options.toPathBaseDir`).
//   exists {path} → bool
//   mkdir {path, options?: {recursive?, mode?}} → null
//   read_dir {path} → [{name, isDirectory, isFile, isSymlink}...]
//   read_file {path} → the bytes as base64 text
//   read_text_file {path} → text (the file must be UTF-8)
//   read_text_file_lines {path} → rid; read_text_file_lines_next {rid} → {lines: [..], done}
//       (up to 1000 lines per call, without their line ends; the rid closes itself when done)
//   write_file {path, data: base64 | [bytes], options?: {append?, create? (true), createNew?, mode?}} → null
//   write_text_file {path, data: text, options?: as write_file} → null (both flushed to the disk)
//   create {path} → rid of the file opened for writing (created or truncated)
//   write {rid, data: base64 | [bytes]} → number of bytes written;  ftruncate {rid, len?} → null
//   copy_file {fromPath, toPath} → null (replaces the target)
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
#include <fstream>

#include "shell/permissions.hpp"
#include "shell/services/register.hpp"
#include "shell/services/service.hpp"
#include "shell/store.hpp"  // os_error_text, sync_folder_of
#include "shell/strict_json.hpp"

namespace shell::services {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kLinesPerCall = 1000;

struct OpenFile {
    int fd = -1;
    fs::path path;
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
};

struct LineReader {
    std::mutex mutex;
    std::ifstream in;
};

[[noreturn]] void fail(const std::string& what, const fs::path& path, int err) {
    throw ServiceError(what + " `" + path.string() + "`: " + os_error_text(err));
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
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) fail("failed to open file", path, errno);
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        fail("failed to read file", path, EISDIR);
    }
    std::string out;
    char buffer[65536];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            fail("failed to read file", path, err);
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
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
        fs::path p = path_of(c);
        auto reader = std::make_shared<LineReader>();
        reader->in.open(p, std::ios::binary);
        if (!reader->in) fail("failed to open file", p, errno ? errno : ENOENT);
        return resources(c.app).add(reader, c.window(), "fs-lines");
    }, Run::Background);
    s.op("read_text_file_lines_next", [](Call& c) -> json {
        auto rid = arg_u64(c, "rid");
        auto reader = resources(c.app).get<LineReader>(rid, "fs-lines", c.window());
        std::lock_guard lock(reader->mutex);
        json lines = json::array();
        std::string line;
        bool done = false;
        while (lines.size() < kLinesPerCall) {
            if (!std::getline(reader->in, line)) {
                done = true;
                break;
            }
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (!is_valid_utf8(line)) throw ServiceError("failed to read file: a line is not UTF-8 text");
            lines.push_back(line);
        }
        if (!done && reader->in.peek() == std::char_traits<char>::eof()) done = true;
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
