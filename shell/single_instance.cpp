#include "shell/single_instance.hpp"
#include "shell/strict_json.hpp"

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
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

}  // namespace

std::string SingleInstance::socket_path(const std::string& identifier) {
    if (const char* rt = std::getenv("XDG_RUNTIME_DIR"); rt && *rt == '/') return std::string(rt) + "/" + identifier + ".sock";
    return "/tmp/" + identifier + "-" + std::to_string(getuid()) + ".sock";
}

std::unique_ptr<SingleInstance> SingleInstance::acquire(const std::string& identifier, const SecondStart& start,
                                                        std::string* running_whereabouts) {
    std::string path = socket_path(identifier);
    for (int attempt = 0; attempt < 3; ++attempt) {
        int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0) throw std::runtime_error(std::string("single instance: socket: ") + std::strerror(errno));
        sockaddr_un addr = address_of(path);
        mode_t old_mask = ::umask(0077);  // the socket is ours alone
        int rc = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::umask(old_mask);
        if (rc == 0 && ::listen(fd, 8) == 0) return std::unique_ptr<SingleInstance>(new SingleInstance(fd, path));
        int err = errno;
        ::close(fd);
        if (err != EADDRINUSE) throw std::runtime_error("single instance: cannot listen on " + path + ": " + std::strerror(err));
        std::string whereabouts;
        if (forward(path, start, whereabouts)) {
            if (running_whereabouts) *running_whereabouts = whereabouts;
            return nullptr;
        }
        // Nobody answers: a socket left by a process that died. Remove it and try again.
        ::unlink(path.c_str());
    }
    throw std::runtime_error("single instance: cannot take over " + path);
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
}

}  // namespace shell
