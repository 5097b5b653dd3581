// The browser front end's request heads, UTF-8 check and the Range reading both front ends share;
// the server's head time-out and its sockets.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <filesystem>

#include "shell/serve/http_message.hpp"
#include "shell/serve/http_server.hpp"
#include "shell/services/byte_range.hpp"
#include "tests/support/held_clock.hpp"
#include "tests/support/raw_http.hpp"

namespace http = shell::http;
using namespace std::chrono_literals;
using shell::services::ByteRange;
using shell::services::parse_byte_range;

TEST(ServeHttpHead, ParsesStrictlyAndNamesTheRefusal) {
    struct Case {
        std::string head;
        int status;
    } cases[] = {
        {"GET /a%20b?window=main&x=%FF HTTP/1.1\r\nHost: h\r\n\r\n", 0},
        {"POST /ipc/invoke HTTP/1.1\nContent-Length: 12\n\n", 0},  // bare LF line ends
        {"POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 5\r\n\r\n", 0},
        {"POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 6\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: -1\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", 400},
        {"POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 411},
        {"GET / HTTP/1.1\r\nHost : h\r\n\r\n", 400},       // space before the colon
        {"GET / HTTP/1.1\r\nHost: a\r\nhost: b\r\n\r\n", 400},  // two hosts
        {"GET / HTTP/1.1\r\nHost: a\r\nHost: a\r\n\r\n", 400},
        {"GET / HTTP/1.1\r\nX: a\r\n folded\r\n\r\n", 400},  // obsolete line folding
        {"GET /  HTTP/1.1\r\n\r\n", 400},
        {"GET http://evil/ HTTP/1.1\r\n\r\n", 400},
        {"GET / HTTP/2.0\r\n\r\n", 505},
        {"GET / HTTP/1.1\r\nExpect: magic\r\n\r\n", 417},
    };
    for (auto& c : cases) {
        http::Request r;
        std::string error;
        EXPECT_EQ(http::parse_head(c.head, r, error), c.status) << c.head;
        if (c.status != 0) {
            EXPECT_FALSE(error.empty()) << c.head;
        }
    }
    http::Request r;
    std::string error;
    ASSERT_EQ(http::parse_head("GET /asset/%2Fhome%2Fa+b.mp3?window=meeting-prompt&t=a+b%21 HTTP/1.0\r\n"
                               "HOST:  127.0.0.1:1 \r\nConnection: keep-alive\r\n\r\n",
                               r, error),
              0);
    EXPECT_EQ(r.path, "/asset//home/a+b.mp3");
    EXPECT_EQ(r.query_value("window"), "meeting-prompt");
    EXPECT_EQ(r.query_value("t"), "a b!");
    EXPECT_EQ(r.query_value("none"), std::nullopt);
    EXPECT_EQ(r.header("host"), "127.0.0.1:1");
    EXPECT_FALSE(r.close);  // HTTP/1.0 that asks to keep the connection
}

TEST(ServeHttpHead, FindsTheEndOfAHead) {
    EXPECT_EQ(http::head_length("GET / HTTP/1.1\r\nHost: h\r\n\r\nbody"), 27u);
    EXPECT_EQ(http::head_length("GET / HTTP/1.1\nHost: h\n\nbody"), 24u);
    EXPECT_EQ(http::head_length("GET / HTTP/1.1\r\nHost: h\r\n"), std::nullopt);
    EXPECT_EQ(http::head_length("GET / HTTP/1.1\r\nHost: h\r\n\r"), std::nullopt);
}

TEST(ServeHttpHead, AcceptedContentCodings) {
    struct Case {
        std::string value;
        bool gzip;
    } cases[] = {
        {"gzip, deflate, br", true}, {"GZip", true},          {"br;q=1.0, gzip;q=0.8", true}, {"gzip;q=0", false},
        {"gzip; q=0.000", false},    {"*", true},             {"*;q=0", false},               {"gzip;q=0, *", false},
        {"identity", false},         {"", false},             {"x-gzip", false},              {" gzip ;q=0.5 ", true},
    };
    for (auto& c : cases) EXPECT_EQ(http::accepts_coding(c.value, "gzip"), c.gzip) << c.value;
}

TEST(ServeHttpText, Utf8IsCheckedStrictly) {
    struct Case {
        std::string text;
        bool valid;
    } cases[] = {
        {"plain", true},           {"vista \xc3\xb1", true},     {"\xe2\x82\xac", true},    {"\xf0\x9f\x8e\x99", true},
        {"\xff", false},           {"\xc0\xaf", false},          {"\xe0\x80\xaf", false},   {"\xed\xa0\x80", false},
        {"\xf4\x90\x80\x80", false}, {"\xe2\x82", false},         {"\x80", false},           {std::string("a\0b", 3), true},
    };
    for (auto& c : cases) EXPECT_EQ(http::is_valid_utf8(c.text), c.valid) << c.text;
}

TEST(ByteRangeHeader, FollowsTheRfc) {
    using K = ByteRange::Kind;
    struct Case {
        std::string header;
        std::uint64_t size;
        K kind;
        std::uint64_t first, last;
    } cases[] = {
        {"bytes=0-9", 100, K::Part, 0, 9},
        {"bytes=90-", 100, K::Part, 90, 99},
        {"bytes=95-1000", 100, K::Part, 95, 99},
        {"bytes=-5", 100, K::Part, 95, 99},
        {"bytes=-500", 100, K::Part, 0, 99},
        {"Bytes = 1-2", 100, K::Part, 1, 2},
        {"bytes=1-2, 5-6", 100, K::Part, 1, 2},
        {"bytes=, 1-2,", 100, K::Part, 1, 2},              // empty list elements
        {"bytes=200-, 5-6", 100, K::Part, 5, 6},           // the first satisfiable range
        {"bytes=100-", 100, K::Unsatisfiable, 0, 0},
        {"bytes=-0", 100, K::Unsatisfiable, 0, 0},
        {"bytes=0-", 0, K::Unsatisfiable, 0, 0},
        {"items=0-1", 100, K::Whole, 0, 0},                 // another unit
        {"bytes=abc", 100, K::Whole, 0, 0},                 // malformed
        {"bytes=5-2", 100, K::Whole, 0, 0},                 // last before first
        {"bytes=1-2,x", 100, K::Whole, 0, 0},               // one bad range spoils the set
        {"bytes=", 100, K::Whole, 0, 0},
        {"bytes 0-1", 100, K::Whole, 0, 0},
        {"bytes=99999999999999999999-", 100, K::Whole, 0, 0},
    };
    for (auto& c : cases) {
        ByteRange r = parse_byte_range(c.header, c.size);
        EXPECT_EQ(r.kind, c.kind) << c.header;
        if (c.kind == K::Part) {
            EXPECT_EQ(r.first, c.first) << c.header;
            EXPECT_EQ(r.last, c.last) << c.header;
        }
    }
}

namespace {

// A server on a loopback port that answers every request with an empty 200.
struct PlainServer {
    explicit PlainServer(http::Timings timings) {
        http::Limits limits;
        limits.timings = std::move(timings);
        server = std::make_unique<http::Server>(
            limits, http::Handler{[](const http::Request&) { return std::optional<http::Reply>(); },
                                  [](http::Request, http::Responder responder) { responder.reply(http::Reply{}); }});
        port = server->listen("127.0.0.1", 0);
        server->start();
    }
    // A request on a connection of its own is answered.
    bool answers() {
        testsupport::RawConnection c(port);
        if (!c.send(testsupport::raw_request("GET", "/", port))) return false;
        auto reply = c.read_reply();
        return reply && reply->status == 200;
    }
    std::unique_ptr<http::Server> server;
    int port = 0;
};

const char* kUnfinishedHead = "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\n";

// For each descriptor of this process whose socket's own address has `port` (a server's
// listening socket and the connections it took in): whether it is closed on exec.
std::vector<bool> close_on_exec_of_sockets_at(int port) {
    std::vector<bool> out;
    for (auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        int fd = std::stoi(entry.path().filename().string());
        sockaddr_in address{};
        socklen_t length = sizeof address;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0 || address.sin_family != AF_INET ||
            ntohs(address.sin_port) != port)
            continue;
        int flags = ::fcntl(fd, F_GETFD);
        out.push_back(flags >= 0 && (flags & FD_CLOEXEC) != 0);
    }
    return out;
}

}  // namespace

// No process that the application starts (the web engine's, ffmpeg, the crash reporter) may
// hold the server's port or a connection: both kinds of socket are closed on exec.
TEST(ServeServer, ItsSocketsAreClosedOnExec) {
    PlainServer server({});
    testsupport::RawConnection client(server.port);
    ASSERT_TRUE(client.send(testsupport::raw_request("GET", "/", server.port)));
    ASSERT_TRUE(client.read_reply());  // taken in and answered: the server holds the connection
    EXPECT_EQ(close_on_exec_of_sockets_at(server.port), std::vector<bool>({true, true}));
}

// A head that never ends is refused with 408 and its connection closed once the configured
// head time-out has passed by the server's clock: then, not later (the test's clock goes no
// further) and not sooner (nor by the steady clock, which never runs fast).
TEST(ServeServer, HeadTimeOutEndsAnUnfinishedHeadAtItsTime) {
    auto clock = std::make_shared<testsupport::HeldClock>();
    PlainServer held({.head_timeout = 2s, .clock = clock});
    testsupport::RawConnection slow(held.port);
    ASSERT_TRUE(slow.send(kUnfinishedHead));
    // The connection is the server's one waiter: it waits the whole time-out by the held clock
    // (by the real clock it would see its time run down).
    EXPECT_EQ(clock->left_seen(), 2000ms);
    clock->advance(1999ms);
    // The server has looked at the clock since it moved and waits on, 1 ms from its time: the
    // connection is open, and stays so while the clock stands.
    EXPECT_EQ(clock->left_seen(), 1ms);
    EXPECT_FALSE(slow.readable());
    clock->advance(1ms);
    auto refusal = slow.read_reply();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->status, 408);
    EXPECT_TRUE(slow.closed_by_peer());

    PlainServer steady({.head_timeout = 300ms});
    auto connecting = std::chrono::steady_clock::now();
    testsupport::RawConnection late(steady.port);
    ASSERT_TRUE(late.send(kUnfinishedHead));
    refusal = late.read_reply();
    ASSERT_TRUE(refusal);
    EXPECT_EQ(refusal->status, 408);
    EXPECT_GE(std::chrono::steady_clock::now() - connecting, 300ms);
}
