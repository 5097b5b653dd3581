#include "shell/single_instance.hpp"
#include "shell/strict_json.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <stdexcept>

#include "shell/json.hpp"

namespace shell {

namespace {

bool fits_socket_address(const std::string& path) { return !path.empty() && path.size() < sizeof(sockaddr_un::sun_path); }

sockaddr_un address_of(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (!fits_socket_address(path)) throw std::runtime_error("single-instance socket path too long: " + path);
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return addr;
}

bool send_all(int fd, const std::string& data) {
    std::size_t off = 0;
    while (off < data.size()) {
        ssize_t n = ::send(fd, data.data() + off, data.size() - off, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        off += static_cast<std::size_t>(n);
    }
    return true;
}

std::string read_line(int fd, std::size_t limit) {
    std::string out;
    char c;
    while (out.size() < limit) {
        ssize_t n = ::recv(fd, &c, 1, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0 || c == '\n') break;
        out += c;
    }
    return out;
}

constexpr std::size_t kWhereaboutsLimit = 4096;

// The user of the process at the other end of a Unix socket.
std::optional<uid_t> peer_uid(int fd) {
    ucred cred{};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return std::nullopt;
    return cred.uid;
}

// Sends the start to a running instance; false when none answers. Its answer is "ok", a space
// and its whereabouts (possibly empty), on one line. A listener of another user (a name in /tmp
// is anyone's to take) gets nothing: the start fails instead.
bool forward(const std::string& path, const SecondStart& start, std::string& whereabouts) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_un addr = address_of(path);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    if (ok) {
        auto peer = peer_uid(fd);
        if (peer != ::getuid()) {
            ::close(fd);
            throw std::runtime_error("single instance: " + path + " is held by a program of another user (" +
                                     (peer ? "uid " + std::to_string(*peer) : std::string("unknown")) +
                                     "); the start is not handed to it");
        }
    }
    if (ok) {
        json msg{{"argv", start.argv}, {"cwd", start.cwd}};
        std::string answer;
        ok = send_all(fd, msg.dump() + "\n");
        if (ok) answer = read_line(fd, kWhereaboutsLimit + 3);
        ok = ok && (answer == "ok" || answer.rfind("ok ", 0) == 0);
        if (ok) whereabouts = answer.size() > 3 ? answer.substr(3) : "";
    }
    ::close(fd);
    return ok;
}

// Tries the places where an instance of ours listens when nothing names its socket; one of
// another user's is passed over.
bool forward_to_any(const std::vector<std::string>& paths, const SecondStart& start, std::string& whereabouts) {
    for (const std::string& path : paths) {
        try {
            if (forward(path, start, whereabouts)) return true;
        } catch (const std::runtime_error&) {
        }
    }
    return false;
}

// The holder's record in the lock file: one line {"pid":N,"socket":PATH}, PATH empty when it has no
// socket. A reader may find no record (a holder that has just taken the lock, or one that could
// not write it) or, for a moment, an earlier holder's; only a whole line counts.
struct HolderRecord {
    pid_t pid = 0;
    std::string socket;
};

constexpr std::size_t kRecordLimit = 4096;

std::optional<HolderRecord> read_record(int lock_fd) {
    char buffer[kRecordLimit];
    ssize_t n = ::pread(lock_fd, buffer, sizeof buffer, 0);
    if (n <= 0 || buffer[n - 1] != '\n') return std::nullopt;
    try {
        json record = parse_json_limited(std::string(buffer, static_cast<std::size_t>(n) - 1));
        HolderRecord out{record.at("pid").get<pid_t>(), record.at("socket").get<std::string>()};
        if (out.pid <= 0 || (!out.socket.empty() && (out.socket[0] != '/' || !fits_socket_address(out.socket))))
            return std::nullopt;
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The record is written over the earlier one, in the block the file already holds, and the file is
// then cut to its length: neither asks the disk for room, so a full disk does not refuse it (a disk
// that writes every change anew may still). Empty: the record goes and the file keeps its block.
bool write_record(int lock_fd, const std::optional<std::string>& socket, std::string& why) {
    struct stat st {};
    if (::fstat(lock_fd, &st) != 0) {
        why = std::strerror(errno);
        return false;
    }
    std::string line;
    if (socket) {
        line = json{{"pid", ::getpid()}, {"socket", *socket}}.dump() + "\n";
    } else {
        if (st.st_size == 0) return true;
        line = std::string(static_cast<std::size_t>(std::min<off_t>(st.st_size, kRecordLimit)) - 1, ' ') + "\n";
    }
    if (::pwrite(lock_fd, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size())) {
        why = errno ? std::strerror(errno) : "a short write";
        return false;
    }
    if (st.st_size > static_cast<off_t>(line.size())) (void)!::ftruncate(lock_fd, static_cast<off_t>(line.size()));
    return true;
}

// Takes an earlier holder's record away, so that no later start takes it for ours: blanked in
// place, else the file emptied (which needs no room either, but gives its block back).
void clear_record(int lock_fd) {
    std::string ignored;
    if (!write_record(lock_fd, std::nullopt, ignored)) (void)!::ftruncate(lock_fd, 0);
}

// The folder of the user's own below /tmp that holds the socket when the runtime folder cannot.
std::string private_tmp_folder(const std::string& identifier) {
    return "/tmp/" + identifier + "-" + std::to_string(::getuid());
}

// Creates the folder 0700, or checks that the one there is ours and private: in /tmp anyone may
// make it first, and another user's folder is never used.
void ensure_private_folder(const std::string& folder) {
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("single instance: cannot create " + folder + ": " + std::strerror(errno));
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        throw std::runtime_error("single instance: cannot read " + folder + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        throw std::runtime_error("single instance: " + folder + " is not a folder of our own");
    if ((st.st_mode & 0077) != 0 && ::chmod(folder.c_str(), 0700) != 0)
        throw std::runtime_error("single instance: cannot make " + folder + " private: " + std::strerror(errno));
}

// Listens at the holder's own path. Whatever is there was left by an earlier holder (nobody
// else listens at this path) and is replaced, unless it is another user's: in a shared folder
// anyone may take the name first, and we neither remove nor use theirs.
int listen_at(const std::string& path) {
    sockaddr_un addr = address_of(path);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) {
        if (st.st_uid != ::getuid())
            throw std::runtime_error("single instance: " + path + " is held by a program of another user (uid " +
                                     std::to_string(st.st_uid) + "); it is not replaced");
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            throw std::runtime_error("single instance: cannot replace " + path + ": " + std::strerror(errno));
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error(std::string("single instance: socket: ") + std::strerror(errno));
    mode_t old_mask = ::umask(0077);  // the socket is ours alone
    int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::umask(old_mask);
    if (rc != 0 || ::listen(fd, 8) != 0) {
        int err = errno;
        ::close(fd);
        throw std::runtime_error("single instance: cannot listen on " + path + ": " + std::strerror(err));
    }
    return fd;
}

// Listens at the first of `paths` that takes it; -1 when none does, each failure in `problems`.
int listen_at_first(const std::string& identifier, const std::vector<std::string>& paths, std::string& used,
                    std::vector<std::string>& problems) {
    const std::string tmp_folder = private_tmp_folder(identifier);
    for (const std::string& path : paths) {
        try {
            if (path.rfind(tmp_folder + "/", 0) == 0) ensure_private_folder(tmp_folder);
            int fd = listen_at(path);
            used = path;
            return fd;
        } catch (const std::exception& e) {
            problems.push_back(e.what());
        }
    }
    return -1;
}

struct OpenedLockFile {
    int fd = -1;
    bool writable = false;
    std::string why;  // why it could not be opened, or not for writing
};

bool regular_file(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

// Opens the lock file to write its record; one that we may not write (another user's, a read-only
// file system) is opened to read, which is enough to lock it.
OpenedLockFile open_lock_file(const std::string& lock_file) {
    OpenedLockFile out;
    out.fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    out.writable = out.fd >= 0;
    if (out.fd < 0) {
        int err = errno;
        out.why = std::strerror(err);
        if (err == EACCES || err == EPERM || err == EROFS) out.fd = ::open(lock_file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (out.fd < 0) {
            out.why = "cannot open the lock file " + lock_file + ": " + out.why;
            return out;
        }
    }
    if (!regular_file(out.fd)) {
        ::close(out.fd);
        out = OpenedLockFile{-1, false, "the lock file " + lock_file + " is not a regular file"};
        return out;
    }
    struct stat st {};
    // It names our socket: ours alone to read.
    if (out.writable && ::fstat(out.fd, &st) == 0 && (st.st_mode & 0777) != 0600) (void)!::fchmod(out.fd, 0600);
    return out;
}

// 64-bit FNV-1a: a short, stable name for a path.
std::string path_hash(const std::string& text) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : text) h = (h ^ c) * 1099511628211ull;
    char out[17];
    std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
    return out;
}

}  // namespace

std::vector<std::string> SingleInstance::socket_paths(const std::string& identifier, const std::filesystem::path& lock_file) {
    std::string hash = path_hash(std::filesystem::absolute(lock_file).lexically_normal().string());
    std::vector<std::string> paths;
    if (const char* rt = std::getenv("XDG_RUNTIME_DIR"); rt && *rt == '/') {
        std::string in_runtime = std::string(rt) + "/" + identifier + "-" + hash + ".sock";
        if (fits_socket_address(in_runtime)) paths.push_back(in_runtime);
    }
    paths.push_back(private_tmp_folder(identifier) + "/" + hash + ".sock");
    return paths;
}

std::string SingleInstance::socket_path(const std::string& identifier, const std::filesystem::path& lock_file) {
    return socket_paths(identifier, lock_file).front();
}

std::unique_ptr<SingleInstance> SingleInstance::acquire(const std::string& identifier, const std::filesystem::path& lock_file,
                                                        const SecondStart& start, RunningInstance& running,
                                                        const InstanceTiming& timing) {
    const std::string lock_path = lock_file.string();
    const std::vector<std::string> paths = socket_paths(identifier, lock_file);
    std::vector<std::string> problems;
    OpenedLockFile lock = open_lock_file(lock_path);
    if (lock.fd >= 0) {
        auto deadline = std::chrono::steady_clock::now() + timing.holder_wait;
        for (;;) {
            if (::flock(lock.fd, LOCK_EX | LOCK_NB) == 0) {
                std::string why = lock.why;
                if (lock.writable) clear_record(lock.fd);
                std::string used;
                int fd = listen_at_first(identifier, paths, used, problems);
                if (fd < 0) problems.push_back("a later start cannot hand its arguments to this instance");
                bool written = lock.writable && write_record(lock.fd, used, why);
                if (!written)
                    problems.push_back("cannot write into the lock file " + lock_path + ": " + why +
                                       (used.empty() ? "" : "; a later start looks for this instance at " + used));
                std::unique_ptr<SingleInstance> guard(new SingleInstance(lock.fd, true, fd, used, std::move(problems)));
                guard->record_written_ = written;
                return guard;
            }
            if (errno == EINTR) continue;
            if (errno != EWOULDBLOCK) {
                problems.push_back("cannot lock " + lock_path + ": " + std::strerror(errno));
                break;
            }
            // Held: the holder's socket takes the start. Until it does, the holder may still be writing
            // its record (or could not write it: then it listens where we would), or may just have
            // ended (the lock is then free at the next turn).
            std::string whereabouts;
            bool forwarded = false;
            if (auto record = read_record(lock.fd)) {
                running.pid = record->pid;
                try {
                    forwarded = !record->socket.empty() && forward(record->socket, start, whereabouts);
                } catch (const std::exception&) {
                    ::close(lock.fd);
                    throw;
                }
            } else {
                forwarded = forward_to_any(paths, start, whereabouts);
            }
            if (forwarded) {
                running.answered = true;
                running.whereabouts = whereabouts;
                ::close(lock.fd);
                return nullptr;
            }
            if (std::chrono::steady_clock::now() >= deadline) {
                ::close(lock.fd);
                return nullptr;
            }
            std::this_thread::sleep_for(timing.poll);
        }
        ::close(lock.fd);
    } else {
        problems.push_back(lock.why);
    }
    // No lock decides who runs: an instance of ours that answers takes the start; else this one runs
    // and listens, without owning the working folders.
    std::string whereabouts;
    if (forward_to_any(paths, start, whereabouts)) {
        running.answered = true;
        running.whereabouts = whereabouts;
        return nullptr;
    }
    std::string used;
    int fd = listen_at_first(identifier, paths, used, problems);
    if (fd < 0) problems.push_back("a later start cannot hand its arguments to this instance");
    return std::unique_ptr<SingleInstance>(new SingleInstance(-1, false, fd, used, std::move(problems)));
}

void SingleInstance::listen(std::function<void(SecondStart)> handler, std::function<std::string()> whereabouts) {
    if (fd_ < 0) return;
    thread_ = std::thread([this, handler = std::move(handler), whereabouts = std::move(whereabouts)] {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 200) <= 0) continue;
            int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            // Only our own user may hand us a start.
            if (peer_uid(client) != ::getuid()) {
                ::close(client);
                continue;
            }
            timeval tv{2, 0};
            ::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
            std::string line = read_line(client, 1 << 20);
            SecondStart start;
            bool ok = false;
            try {
                json msg = parse_json_limited(line);
                start.argv = msg.at("argv").get<std::vector<std::string>>();
                start.cwd = msg.at("cwd").get<std::string>();
                ok = true;
            } catch (const std::exception&) {
            }
            if (ok) {
                std::string where = whereabouts ? whereabouts() : "";
                if (where.size() > kWhereaboutsLimit || where.find('\n') != std::string::npos) where.clear();
                send_all(client, "ok " + where + "\n");
            }
            ::close(client);
            if (ok) handler(std::move(start));
        }
    });
}

SingleInstance::~SingleInstance() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(path_.c_str());
    }
    // A clean end leaves no record for a later start to try, and the file keeps its block for the
    // next start's record; the kernel releases the lock.
    if (record_written_) clear_record(lock_fd_);
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

}  // namespace shell
