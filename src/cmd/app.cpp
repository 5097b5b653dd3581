/*
 * Answers the page's questions about the program itself: its logs, launch arguments, crash marker
 * and folders, and whether a network connection can be made. The online check runs in three steps:
 * is_online picks the time limit, online_probe_addresses filters the configured list, and
 * any_connects opens the sockets. The crash commands share one marker file under day_temp_dir,
 * which is_crashed_recently looks for and rename_crash_file moves aside. No state is kept here
 * between calls; what links the commands is on disk.
 */
#include "src/cmd/app.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "src/analytics.hpp"
#include "src/app_info.hpp"
#include "src/deployment.hpp"
#include "src/entry.hpp"
#include "src/errors.hpp"
#include "src/logging.hpp"
#include "src/tools.hpp"

namespace lexora {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "lexora::cmd::app";

// Joins the system's text with its number, such as "No such file or directory (os error 2)" for
// code 2. The code is a parameter so that a caller can save errno before another call changes it.
std::string os_error(int code) { return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"; }

// Takes one sequence at a time: the lead byte gives the length and the top bits of the code point,
// and each following byte adds six bits. An empty string passes.
bool valid_utf8(const std::string& s) {
    std::size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t len;
        std::uint32_t cp;
        if (c < 0x80) { ++i; continue; }
        if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
        else return false;
        // Refuses a sequence cut off by the end of the text, which also keeps s[i + k] below
        // within bounds.
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Refuses overlong forms, surrogates and values past U+10FFFF. The bytes C0 80 decode to
        // 0, below 0x80, and fail; ED A0 80 build up as 0xD, 0x360, 0xD800 and fail as a
        // surrogate.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

bool exists_following_links(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

// Splits at the last colon and accepts numeric IPv4 hosts only, so no name lookup can delay the
// online check.
std::optional<sockaddr_in> parse_ipv4_endpoint(const std::string& text) {
    auto colon = text.rfind(':');
    if (colon == std::string::npos) return std::nullopt;
    std::string host = text.substr(0, colon), port = text.substr(colon + 1);
    // At most five digits, so stoul can neither throw nor overflow; "99999" gets past this line
    // and is refused by the range check.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    unsigned long number = std::stoul(port);
    if (number == 0 || number > 65535) return std::nullopt;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(number));
    if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) return std::nullopt;
    return addr;
}

}  // namespace

std::vector<std::string> online_probe_addresses() {
    std::vector<std::string> out;
    auto setting = deployment_setting("LEXORA_ONLINE_PROBES");
    if (!setting) {
        LOG_DEBUG(kTarget, "the deployment setting LEXORA_ONLINE_PROBES is not set: no online probes");
        return out;
    }
    std::stringstream items(*setting);
    std::string item;
    while (std::getline(items, item, ',')) {
        while (!item.empty() && item.front() == ' ') item.erase(0, 1);
        while (!item.empty() && item.back() == ' ') item.pop_back();
        if (item.empty()) continue;
        // The parser serves only as a test here: the text is kept, and any_connects parses it
        // again.
        if (parse_ipv4_endpoint(item)) out.push_back(item);
        else LOG_WARN(kTarget, "ignoring the online probe `{}`: not an IPv4 address:port", item);
    }
    return out;
}

bool any_connects(const std::vector<std::string>& addresses, std::chrono::milliseconds timeout) {
    if (timeout.count() <= 0) return false;  // nothing connects in no time
    // fd stays -1 when no socket was opened; done means there is nothing left to wait for, whether
    // the connect succeeded or failed.
    struct Probe {
        int fd = -1;
        bool done = false;
    };
    std::vector<Probe> probes(addresses.size());
    bool connected = false;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        auto addr = parse_ipv4_endpoint(addresses[i]);
        Probe& p = probes[i];
        // Done until a connect is really pending, so an address that does not parse or a socket
        // that cannot be opened never reaches poll.
        p.done = true;
        if (!addr) continue;
        p.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (p.fd < 0) continue;
        int rc = ::connect(p.fd, reinterpret_cast<const sockaddr*>(&*addr), sizeof *addr);
        if (rc == 0) connected = true;
        else if (errno == EINPROGRESS) p.done = false;
    }
    // One wait over all pending probes; an early success does not end it.
    while (true) {
        // The poll list is rebuilt each round from the probes still pending, and owners[k] is the
        // probe behind fds[k]. The pointers stay valid because probes is not resized after its
        // construction.
        std::vector<pollfd> fds;
        std::vector<Probe*> owners;
        for (auto& p : probes)
            if (!p.done) {
                fds.push_back({p.fd, POLLOUT, 0});
                owners.push_back(&p);
            }
        if (fds.empty()) break;
        // Each round waits only for what is left: with a limit of 2000 ms and a signal after 500
        // ms, the next poll gets about 1500 ms.
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        int ready = ::poll(fds.data(), fds.size(), static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) break;
        for (std::size_t k = 0; k < fds.size() && ready > 0; ++k) {
            if (!fds[k].revents) continue;
            int error = 0;
            socklen_t len = sizeof error;
            // poll also wakes for a refused connection, so readiness alone proves nothing;
            // SO_ERROR is 0 only when the connect went through.
            if (::getsockopt(fds[k].fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0) connected = true;
            owners[k]->done = true;
        }
    }
    for (auto& p : probes)
        if (p.fd >= 0) ::close(p.fd);
    return connected;
}

namespace cmd {

json get_commit_hash(CommandContext&) { return commit_hash(); }

json get_logs_folder(CommandContext& ctx) {
    try {
        return logs_folder(ctx.app).string();
    } catch (const std::exception& e) {
        throw wrap_error(e, "cannot resolve the log folder");
    }
}

json get_logs(CommandContext& ctx) {
    fs::path file = log_file_path(ctx.app);
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, since building the message can change errno.
        int code = errno;
        throw Error("cannot open " + file.string()).caused_by(os_error(code));
    }
    std::string content;
    char buf[65536];
    while (true) {
        ssize_t got = ::read(fd, buf, sizeof buf);
        if (got > 0) {
            content.append(buf, static_cast<std::size_t>(got));
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            int code = errno;
            ::close(fd);
            throw Error("cannot read " + file.string()).caused_by(os_error(code));
        }
    }
    ::close(fd);
    // Checked on the whole text, not per read, because a character can straddle two 65536-byte
    // blocks.
    if (!valid_utf8(content)) throw Error("cannot read " + file.string()).caused_by("stream did not contain valid UTF-8");
    return content;
}

json get_argv(CommandContext&) { return program_arguments(launch_argv()); }

json get_cargo_features(CommandContext&) { return json::array(); }

// Without "timeout" the default of 2000 ms applies, while an explicit 0 answers false at once.
// With no usable probe address the answer is also false, whatever the state of the network.
json is_online(CommandContext& ctx) {
    auto timeout = ctx.optional_arg("timeout", decode_u64);
    std::chrono::milliseconds limit = timeout ? std::chrono::milliseconds(static_cast<std::int64_t>(std::min<std::uint64_t>(*timeout, 1ull << 40)))
                                              : kOnlineDefaultTimeout;
    return any_connects(online_probe_addresses(), limit);
}

json is_crashed_recently(CommandContext&) {
    fs::path marker = day_temp_dir() / "crash.txt";
    LOG_DEBUG(kTarget, "checking path {}", marker.string());
    return exists_following_links(marker);
}

// Moves the marker within its folder, replacing an older crash.1.txt, so at most one earlier
// marker is kept there. With no crash.txt the rename fails and the command throws, so ask
// is_crashed_recently first.
json rename_crash_file(CommandContext&) {
    fs::path dir = day_temp_dir();
    fs::path from = dir / "crash.txt", to = dir / "crash.1.txt";
    if (std::rename(from.c_str(), to.c_str()) != 0) throw Error("Can't delete file").caused_by(os_error(errno));
    return nullptr;
}

// An Error from finding or revealing the folder is only logged and the page still gets null;
// show_log_path lets such errors through.
json show_temp_path(CommandContext&) {
    try {
        reveal_in_file_manager(day_temp_dir());
    } catch (const Error& e) {
        LOG_WARN(kTarget, "cannot show the working folder: {}", e.message());
    }
    return nullptr;
}

json show_log_path(CommandContext& ctx) {
    fs::path file = log_file_path(ctx.app);
    if (exists_following_links(file)) reveal_in_file_manager(file);
    else if (file.has_parent_path()) reveal_in_file_manager(file.parent_path());
    return nullptr;
}

json get_ffmpeg_path(CommandContext&) { return get_ffmpeg_path_text(); }

// "props" is passed on as whatever JSON value came, without a check of its shape.
json track_analytics_event(CommandContext& ctx) {
    std::string name = ctx.arg("name", decode_string);
    auto props = ctx.optional_arg("props", [](const json& v) { return v; });
    track_analytics(name, props);
    return nullptr;
}

}  // namespace cmd

}  // namespace lexora
