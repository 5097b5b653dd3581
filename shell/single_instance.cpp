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

sockaddr_un address_of(const std::string& path) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) throw std::runtime_error("single-instance socket path too long: " + path);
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
// and its whereabouts (possibly empty), on one line. A listener of another user (the socket
// under /tmp is anyone's to take) gets nothing: the start fails instead.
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

// The holder's record in the lock file: one line {"pid":N,"socket":PATH}. A reader may find the
// file empty (a holder that has just taken the lock) or, for a moment, an earlier holder's record;
// only a whole line counts.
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
        if (out.pid <= 0 || out.socket.empty() || out.socket[0] != '/' || out.socket.size() >= sizeof(sockaddr_un::sun_path))
            return std::nullopt;
        return out;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void write_record(int lock_fd, const std::string& lock_file, const std::string& socket) {
    std::string line = json{{"pid", ::getpid()}, {"socket", socket}}.dump() + "\n";
    if (::pwrite(lock_fd, line.data(), line.size(), 0) != static_cast<ssize_t>(line.size()))
        throw std::runtime_error("single instance: cannot write " + lock_file + ": " + std::strerror(errno));
}

// Listens at the holder's own path. Whatever is there was left by an earlier holder (nobody
// else listens at this path) and is replaced, unless it is another user's: in /tmp anyone may
// take the name first, and we neither remove nor use theirs.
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

int open_lock_file(const std::string& lock_file) {
    int fd = ::open(lock_file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) throw std::runtime_error("cannot open the lock file " + lock_file + ": " + std::strerror(errno));
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        throw std::runtime_error("the lock file " + lock_file + " is not a regular file");
    }
    if ((st.st_mode & 0777) != 0600) (void)!::fchmod(fd, 0600);  // it names our socket: ours alone to read
    return fd;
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

std::string SingleInstance::socket_path(const std::string& identifier, const std::filesystem::path& lock_file) {
    std::string hash = path_hash(std::filesystem::absolute(lock_file).lexically_normal().string());
    if (const char* rt = std::getenv("XDG_RUNTIME_DIR"); rt && *rt == '/')
        return std::string(rt) + "/" + identifier + "-" + hash + ".sock";
    return "/tmp/" + identifier + "-" + std::to_string(::getuid()) + "-" + hash + ".sock";
}

std::unique_ptr<SingleInstance> SingleInstance::acquire(const std::string& identifier, const std::filesystem::path& lock_file,
                                                        const SecondStart& start, RunningInstance& running,
                                                        const InstanceTiming& timing) {
    const std::string lock_path = lock_file.string();
    int lock_fd = open_lock_file(lock_path);
    auto fail = [lock_fd](const std::string& message) {
        ::close(lock_fd);
        throw std::runtime_error(message);
    };
    auto deadline = std::chrono::steady_clock::now() + timing.holder_wait;
    for (;;) {
        if (::flock(lock_fd, LOCK_EX | LOCK_NB) == 0) {
            // An earlier holder's record goes at once, so that no later start takes it for ours.
            if (::ftruncate(lock_fd, 0) != 0) fail("single instance: cannot clear " + lock_path + ": " + std::strerror(errno));
            std::string path = socket_path(identifier, lock_file);
            int fd = -1;
            try {
                fd = listen_at(path);
                write_record(lock_fd, lock_path, path);
            } catch (const std::exception& e) {
                if (fd >= 0) {
                    ::close(fd);
                    ::unlink(path.c_str());
                }
                fail(e.what());
            }
            return std::unique_ptr<SingleInstance>(new SingleInstance(lock_fd, fd, path));
        }
        if (errno != EWOULDBLOCK && errno != EINTR) fail("single instance: cannot lock " + lock_path + ": " + std::strerror(errno));
        // Held: the holder's socket takes the start. Until it does, the holder may still be writing its
        // record, or may just have ended (the lock is then free at the next turn).
        if (auto record = read_record(lock_fd)) {
            running.pid = record->pid;
            std::string whereabouts;
            bool forwarded = false;
            try {
                forwarded = forward(record->socket, start, whereabouts);
            } catch (const std::exception& e) {
                fail(e.what());
            }
            if (forwarded) {
                running.answered = true;
                running.whereabouts = whereabouts;
                ::close(lock_fd);
                return nullptr;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(timing.poll);
    }
    ::close(lock_fd);
    return nullptr;
}

void SingleInstance::listen(std::function<void(SecondStart)> handler, std::function<std::string()> whereabouts) {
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
    ::close(fd_);
    ::unlink(path_.c_str());
    // A clean end leaves no record for a later start to try; the kernel releases the lock.
    (void)!::ftruncate(lock_fd_, 0);
    ::close(lock_fd_);
}

}  // namespace shell
