#pragma once
// A raw HTTP/1.1 client over one loopback TCP connection, for checks that a library client
// cannot make: half-sent heads, bodies that never come, pipelined requests, bytes after a
// refusal, connections held open. Header-only so the benchmarks can use it too.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "tests/support/hang_guard.hpp"

namespace testsupport {

struct RawReply {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
    std::string header(const std::string& name) const {
        auto it = headers.find(name);
        return it == headers.end() ? "" : it->second;
    }
};

class RawConnection {
public:
    // `receive_buffer`: a small socket receive buffer (set before connecting, so it holds), for
    // clients that are to stall the server's writes soon.
    explicit RawConnection(int port, int receive_buffer = 0) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd_ < 0) throw std::runtime_error("socket");
        if (receive_buffer > 0) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd_);
            throw std::runtime_error("connect to 127.0.0.1:" + std::to_string(port));
        }
        int one = 1;
        ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    ~RawConnection() {
        if (fd_ >= 0) ::close(fd_);
    }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    int fd() const { return fd_; }

    // Sends everything; false once the peer has closed or reset the connection.
    bool send(std::string_view data) {
        while (!data.empty()) {
            ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    // Reads one whole response (Content-Length or chunked body), or nothing when the connection
    // ends or the time runs out first. With `head_only` the body is left unread; with
    // `keep_interim` a "100 Continue" is returned as it is rather than passed over.
    std::optional<RawReply> read_reply(std::chrono::milliseconds timeout = kHangGuard,
                                       bool head_only = false, bool keep_interim = false) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        std::size_t end;
        while ((end = in_.find("\r\n\r\n")) == std::string::npos)
            if (!fill(deadline)) return std::nullopt;
        RawReply r;
        std::string head = in_.substr(0, end + 2);
        in_.erase(0, end + 4);
        std::size_t line_end = head.find("\r\n");
        if (line_end < 12) return std::nullopt;
        r.status = std::atoi(head.c_str() + 9);
        for (std::size_t pos = line_end + 2; pos < head.size();) {
            std::size_t next = head.find("\r\n", pos);
            std::string line = head.substr(pos, next - pos);
            pos = next + 2;
            auto colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::string name = line.substr(0, colon);
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            std::string value = line.substr(colon + 1);
            while (!value.empty() && value.front() == ' ') value.erase(0, 1);
            r.headers[name] = value;
        }
        if (r.status == 100) return keep_interim ? std::optional<RawReply>(r) : read_reply(timeout, head_only);
        if (head_only) return r;
        if (r.header("transfer-encoding") == "chunked") {
            while (true) {
                std::size_t eol;
                while ((eol = in_.find("\r\n")) == std::string::npos)
                    if (!fill(deadline)) return std::nullopt;
                std::size_t size = std::stoul(in_.substr(0, eol), nullptr, 16);
                while (in_.size() < eol + 2 + size + 2)
                    if (!fill(deadline)) return std::nullopt;
                r.body += in_.substr(eol + 2, size);
                in_.erase(0, eol + 2 + size + 2);
                if (size == 0) return r;
            }
        }
        std::string length_text = r.header("content-length");
        std::size_t length = length_text.empty() ? 0 : std::stoull(length_text);
        while (in_.size() < length)
            if (!fill(deadline)) return std::nullopt;
        r.body = in_.substr(0, length);
        in_.erase(0, length);
        return r;
    }

    // The data of the next chunk of a chunked body ("" for the last one), or nothing when the
    // time runs out first (call again: a partly read chunk is kept) or the connection ended.
    std::optional<std::string> read_chunk(std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            std::size_t eol = in_.find("\r\n");
            if (eol != std::string::npos) {
                std::size_t size = std::stoul(in_.substr(0, eol), nullptr, 16);
                if (in_.size() >= eol + 2 + size + 2) {
                    std::string data = in_.substr(eol + 2, size);
                    in_.erase(0, eol + 2 + size + 2);
                    return data;
                }
            }
            if (!fill(deadline)) return std::nullopt;
        }
    }
    bool ended() const { return ended_; }  // the server closed the connection

    // True once bytes wait to be read (nothing is read here).
    bool readable() const {
        pollfd p{fd_, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
    }

    // Reads up to `count` bytes without keeping them; the number read.
    std::uint64_t skip_bytes(std::uint64_t count, std::chrono::milliseconds timeout) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        std::uint64_t done = std::min<std::uint64_t>(count, in_.size());
        in_.erase(0, static_cast<std::size_t>(done));
        static thread_local char buffer[1 << 16];
        while (done < count && wait_readable(deadline)) {
            ssize_t n = ::recv(fd_, buffer, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof buffer, count - done)), 0);
            if (n <= 0) break;
            done += static_cast<std::uint64_t>(n);
        }
        return done;
    }

    // Reads until `text` has arrived (consuming it); false on timeout or end.
    bool read_until(std::string_view text, std::chrono::milliseconds timeout = kHangGuard) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        while (in_.find(text) == std::string::npos)
            if (!fill(deadline)) return false;
        in_.erase(0, in_.find(text) + text.size());
        return true;
    }

    // True when the server ends the connection (after whatever it still sends) within the time.
    bool closed_by_peer(std::chrono::milliseconds timeout = kHangGuard) {
        auto deadline = std::chrono::steady_clock::now() + timeout;
        char buffer[4096];
        while (wait_readable(deadline)) {
            ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0) return true;
        }
        return false;
    }

private:
    bool wait_readable(std::chrono::steady_clock::time_point deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        pollfd p{fd_, POLLIN, 0};
        int r;
        do r = ::poll(&p, 1, static_cast<int>(left.count()));
        while (r < 0 && errno == EINTR);
        return r > 0;
    }

    bool fill(std::chrono::steady_clock::time_point deadline) {
        if (!wait_readable(deadline)) return false;
        char buffer[1 << 16];
        ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        if (n <= 0) {
            ended_ = true;
            return false;
        }
        in_.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    int fd_ = -1;
    bool ended_ = false;
    std::string in_;
};

// A request for the server under test, with its Host header (and Content-Length for a POST).
inline std::string raw_request(const std::string& method, const std::string& target, int port,
                               const std::map<std::string, std::string>& headers = {}, const std::string& body = "") {
    std::string out = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n";
    for (auto& [k, v] : headers) out += k + ": " + v + "\r\n";
    if (!body.empty() || method == "POST") out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    return out + "\r\n" + body;
}

}  // namespace testsupport
