// The browser front end's HTTP server under hostile local clients: slow and idle connections,
// many event streams, huge heads and bodies, invalid UTF-8, foreign origins, a 1 GiB file and a
// reused connection; what clients may hold (connections, unread answers, stalled event streams,
// calls they left, large bodies at once), local files as documents, endless files, HTTP/1.0
// event streams and another user's single-instance socket. Each check asserts behaviour (a normal
// call still answers, refusals are clear, memory and descriptors read from /proc stay bounded);
// speed figures are in bench/serve.cpp. The servers that clients try to exhaust run under an
// address-space limit, so a regression fails the test instead of taking the machine's memory.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <atomic>
#include <fstream>
#include <thread>
#include <zlib.h>

#include "shell/assets.hpp"
#include "shell/single_instance.hpp"
#include "src/crash.hpp"
#include "tests/support/process.hpp"
#include "tests/support/raw_http.hpp"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

constexpr std::uint64_t kMiB = 1 << 20;

std::string invoke_body(const std::string& cmd = "get_commit_hash") {
    return json{{"window", "main"}, {"cmd", cmd}, {"args", json::object()}}.dump();
}

std::map<std::string, std::string> bearer(const ServedApp& app) { return {{"Authorization", "Bearer " + app.token()}}; }

// The command line before the program: prlimit with an address-space cap (the server's memory
// can never take the machine) and, when given, descriptor limits "soft:hard".
std::vector<std::string> limited(const std::string& descriptors = "") {
    std::vector<std::string> out = {"prlimit", "--as=" + std::to_string(4ull << 30)};
    if (!descriptors.empty()) out.push_back("--nofile=" + descriptors);
    out.push_back("--");
    return out;
}

// Threads and open descriptors of a process, from /proc.
std::size_t threads_of(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    std::size_t n = 0;
    while (status >> key)
        if (key == "Threads:" && status >> n) return n;
    return 0;
}

// Threads of the background calls' pool (App::spawn), by the name they carry.
std::size_t background_threads_of(pid_t pid) {
    std::size_t n = 0;
    std::error_code ec;
    for (auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "background") ++n;
    }
    return n;
}

std::size_t descriptors_of(pid_t pid) {
    std::error_code ec;
    auto entries = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
    return ec ? 0 : static_cast<std::size_t>(std::distance(entries, fs::directory_iterator()));
}

// This test process may hold as many descriptors as its hard limit allows.
std::size_t raise_own_descriptor_limit() {
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    return static_cast<std::size_t>(limit.rlim_cur);
}

json invoke_args(const std::string& cmd, const json& args) {
    return json{{"window", "main"}, {"cmd", cmd}, {"args", args}};
}

// One call on a fresh connection; the whole answer, or null when none came.
json call_once(ServedApp& app, const std::string& cmd, const json& args) {
    RawConnection c(app.port());
    if (!c.send(raw_request("POST", "/ipc/invoke", app.port(), bearer(app), invoke_args(cmd, args).dump()))) return json();
    auto reply = c.read_reply();
    return reply ? json::parse(reply->body) : json();
}

std::string gunzip(const std::string& data) {
    z_stream zs{};
    inflateInit2(&zs, 16 + MAX_WBITS);
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    zs.avail_in = static_cast<uInt>(data.size());
    std::string out;
    char buffer[1 << 16];
    int rc = Z_OK;
    while (rc == Z_OK) {
        zs.next_out = reinterpret_cast<Bytef*>(buffer);
        zs.avail_out = sizeof buffer;
        rc = inflate(&zs, Z_NO_FLUSH);
        out.append(buffer, sizeof buffer - zs.avail_out);
    }
    inflateEnd(&zs);
    return rc == Z_STREAM_END ? out : std::string();
}

// One normal call on a fresh connection answers.
void expect_call_answers(ServedApp& app) {
    RawConnection c(app.port());
    ASSERT_TRUE(c.send(raw_request("POST", "/ipc/invoke", app.port(), bearer(app), invoke_body())));
    auto reply = c.read_reply();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(json::parse(reply->body), (json{{"ok", true}, {"value", "3f938043"}}));
}

}  // namespace

TEST(ServeHostile, SlowAndIdleConnectionsNeitherBlockCallsNorStayOpen) {
    ServedApp app;
    Memory before = memory_of(app.child().pid());
    std::string host = "Host: 127.0.0.1:" + std::to_string(app.port()) + "\r\n";
    std::vector<std::unique_ptr<RawConnection>> slow, idle;
    for (int i = 0; i < 100; ++i) {
        slow.push_back(std::make_unique<RawConnection>(app.port()));
        ASSERT_TRUE(slow.back()->send("GET / HTTP/1.1\r\n" + host));
    }
    for (int i = 0; i < 200; ++i) idle.push_back(std::make_unique<RawConnection>(app.port()));
    expect_call_answers(app);
    for (auto& c : slow) c->send("X-Slow: 1\r\n");  // one more header line, never the end of the head
    expect_call_answers(app);
    // The head time-out ends both kinds: a started head with 408, an idle connection silently.
    for (auto& c : slow) {
        auto reply = c->read_reply();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 408);
        EXPECT_TRUE(c->closed_by_peer());
    }
    for (auto& c : idle) EXPECT_TRUE(c->closed_by_peer());
    expect_call_answers(app);
    // A waiting connection holds no buffer of its own.
    Memory after = memory_of(app.child().pid());
    EXPECT_LT(after.peak, before.peak + 16 * kMiB) << "peak before " << before.peak << ", after " << after.peak;
}

TEST(ServeHostile, ManyEventStreamsCostNoCallItsAnswer) {
    ServedApp app;
    std::vector<std::unique_ptr<RawConnection>> streams;
    for (int i = 0; i < 100; ++i) {
        streams.push_back(std::make_unique<RawConnection>(app.port()));
        ASSERT_TRUE(streams.back()->send(raw_request("GET", "/ipc/events?window=main", app.port(), bearer(app))));
        auto head = streams.back()->read_reply(kHangGuard, true);
        ASSERT_TRUE(head);
        EXPECT_EQ(head->status, 200);
        EXPECT_EQ(head->header("content-type"), "text/event-stream");
    }
    expect_call_answers(app);
    app.emit("to-everyone", json{{"n", 7}});
    for (auto& s : streams) EXPECT_TRUE(s->read_until("data: {\"event\":\"to-everyone\",\"payload\":{\"n\":7}}\n\n"));

    // Streams whose readers went away are let go at once: many short-lived ones cost nothing later.
    streams.clear();
    for (int round = 0; round < 10; ++round) {
        std::vector<std::unique_ptr<RawConnection>> burst;
        for (int i = 0; i < 100; ++i) {
            burst.push_back(std::make_unique<RawConnection>(app.port()));
            burst.back()->send(raw_request("GET", "/ipc/events?window=main", app.port(), bearer(app)));
        }
        for (auto& s : burst) ASSERT_TRUE(s->read_reply(kHangGuard, true));
    }
    expect_call_answers(app);
    auto events = app.events("main");
    app.emit("after-the-burst", 1);
    EXPECT_EQ(events->next("after-the-burst").value_or(json()), json(1));
}

TEST(ServeHostile, HugeHeadsAndBodiesAreRefusedWithBoundedMemory) {
    ServedApp app;
    Memory before = memory_of(app.child().pid());

    // A 300 MB request line without a token: refused after a few KiB, never buffered.
    {
        RawConnection c(app.port());
        std::thread sender([&] {
            std::string block(kMiB, 'a');
            c.send("GET /");
            for (int i = 0; i < 300 && c.send(block); ++i) {
            }
        });
        auto reply = c.read_reply();
        sender.join();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 414);
    }
    // Headers without end.
    {
        RawConnection c(app.port());
        std::string head = "GET / HTTP/1.1\r\n";
        for (int i = 0; i < 2000; ++i) head += "X-Filler-" + std::to_string(i) + ": " + std::string(40, 'b') + "\r\n";
        c.send(head);
        auto reply = c.read_reply();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 431);
    }
    // A body sent after a refusal is never read as the next request.
    {
        RawConnection c(app.port());
        std::string smuggled = raw_request("POST", "/ipc/invoke", app.port(), bearer(app), invoke_body());
        ASSERT_TRUE(c.send(raw_request("POST", "/ipc/invoke", app.port(), {}, smuggled)));
        auto reply = c.read_reply();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 401);
        EXPECT_EQ(reply->header("connection"), "close");
        EXPECT_FALSE(c.read_reply());  // the server closes instead of answering the smuggled request
        EXPECT_TRUE(c.ended());
    }
    // An authorised 100 MiB invoke is refused from its head; curl-style clients that wait for
    // "100 Continue" are told at once, others see the refusal while sending.
    for (bool expect_continue : {true, false}) {
        RawConnection c(app.port());
        auto headers = bearer(app);
        if (expect_continue) headers["Expect"] = "100-continue";
        headers["Content-Length"] = std::to_string(100 * kMiB);
        std::string head = "POST /ipc/invoke HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app.port()) + "\r\n";
        for (auto& [k, v] : headers) head += k + ": " + v + "\r\n";
        ASSERT_TRUE(c.send(head + "\r\n"));
        std::thread sender;
        if (!expect_continue)
            sender = std::thread([&] {
                std::string block(kMiB, '{');
                for (int i = 0; i < 100 && c.send(block); ++i) {
                }
            });
        auto reply = c.read_reply();
        if (sender.joinable()) sender.join();
        ASSERT_TRUE(reply) << expect_continue;
        EXPECT_EQ(reply->status, 413);
        EXPECT_FALSE(json::parse(reply->body)["ok"].get<bool>());
    }
    // A body the bridge accepts still works with "Expect: 100-continue".
    {
        RawConnection c(app.port());
        auto headers = bearer(app);
        headers["Expect"] = "100-continue";
        std::string body = invoke_body();
        std::string request = raw_request("POST", "/ipc/invoke", app.port(), headers, body);
        ASSERT_TRUE(c.send(request.substr(0, request.size() - body.size())));
        ASSERT_TRUE(c.read_until("HTTP/1.1 100 Continue\r\n\r\n"));
        ASSERT_TRUE(c.send(body));
        auto reply = c.read_reply();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 200);
    }
    expect_call_answers(app);
    Memory after = memory_of(app.child().pid());
    EXPECT_LT(after.peak, before.peak + 64 * kMiB) << "peak before " << before.peak << ", after " << after.peak;
}

TEST(ServeHostile, InvalidUtf8IsRefusedWithAJsonError) {
    ServedApp app;
    struct Case {
        std::string what, method, target, body;
    } cases[] = {
        {"command name", "POST", "/ipc/invoke", "{\"window\":\"main\",\"cmd\":\"get_\xff\",\"args\":{}}"},
        {"argument", "POST", "/ipc/invoke", "{\"window\":\"main\",\"cmd\":\"get_commit_hash\",\"args\":{\"a\":\"\xc0\xaf\"}}"},
        {"surrogate", "POST", "/ipc/invoke", "{\"cmd\":\"get_commit_hash\",\"args\":{\"a\":\"\xed\xa0\x80\"}}"},
        {"cut sequence", "POST", "/ipc/emit", "{\"event\":\"e\",\"payload\":\"\xe2\x82\"}"},
        {"window label", "GET", "/ipc/events?window=%FF", ""},
    };
    for (auto& c : cases) {
        RawConnection conn(app.port());
        ASSERT_TRUE(conn.send(raw_request(c.method, c.target, app.port(), bearer(app), c.body)));
        auto reply = conn.read_reply();
        ASSERT_TRUE(reply) << c.what;
        EXPECT_EQ(reply->status, 400) << c.what;
        EXPECT_EQ(reply->header("content-type"), "application/json") << c.what;
        json answer = json::parse(reply->body);
        EXPECT_FALSE(answer["ok"].get<bool>()) << c.what;
        EXPECT_NE(answer["error"].get<std::string>().find("UTF-8"), std::string::npos) << c.what;
    }
    expect_call_answers(app);
}

TEST(ServeHostile, RequestsFromOtherOriginsAreRefused) {
    ServedApp app;
    std::string port = std::to_string(app.port());
    struct Case {
        std::string origin;
        int status;
    } cases[] = {
        {"http://evil.example", 403},
        {"null", 403},
        {"http://127.0.0.1:" + std::to_string(app.port() + 1), 403},
        {"https://127.0.0.1:" + port, 403},
        {"http://127.0.0.1:" + port, 200},
        {"http://localhost:" + port, 200},
        {"", 200},  // tools send none
    };
    for (auto& c : cases) {
        // The "simple" cross-origin form of a call: token in the query, a text/plain body.
        std::map<std::string, std::string> headers{{"Content-Type", "text/plain"}};
        if (!c.origin.empty()) headers["Origin"] = c.origin;
        RawConnection conn(app.port());
        ASSERT_TRUE(conn.send(raw_request("POST", "/ipc/invoke?token=" + app.token(), app.port(), headers, invoke_body())));
        auto reply = conn.read_reply();
        ASSERT_TRUE(reply) << c.origin;
        EXPECT_EQ(reply->status, c.status) << c.origin;
    }
}

TEST(ServeHostile, LargeFileIsStreamedAndRangesFollowTheRfc) {
    ServedApp app;
    fs::path file = app.dirs().home / "Zuvo" / "hearing.wav";
    fs::create_directories(file.parent_path());
    const std::uint64_t size = 1024 * kMiB;
    // Zeros but for a few marks near the end, one where a 4 MiB cut of an open range would fall.
    const std::uint64_t tail = size - 6 * kMiB - 5;
    const std::vector<std::pair<std::uint64_t, std::string>> marks = {
        {tail, "where the player seeks"}, {tail + 4 * kMiB - 3, "across 4 MiB"}, {size - 11, "end of file"}};
    {
        int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);  // sparse: no disk space used
        for (auto& [at, text] : marks)
            ASSERT_EQ(::pwrite(fd, text.data(), text.size(), static_cast<off_t>(at)), static_cast<ssize_t>(text.size()));
        ::close(fd);
    }
    // The file's bytes [first, first + length).
    auto bytes_at = [&](std::uint64_t first, std::uint64_t length) {
        std::string out(length, '\0');
        for (auto& [at, text] : marks)
            for (std::uint64_t i = std::max(at, first); i < std::min(at + text.size(), first + length); ++i)
                out[i - first] = text[i - at];
        return out;
    };
    std::string target = "/asset/" + lexora::percent_encode(file.string());
    Memory before = memory_of(app.child().pid());
    {
        RawConnection c(app.port());
        ASSERT_TRUE(c.send(raw_request("GET", target, app.port(), bearer(app))));
        auto head = c.read_reply(kHangGuard, true);
        ASSERT_TRUE(head);
        EXPECT_EQ(head->status, 200);
        EXPECT_EQ(head->header("content-length"), std::to_string(size));
        EXPECT_EQ(c.skip_bytes(size, kHangGuard), size);
    }
    Memory after = memory_of(app.child().pid());
    EXPECT_LT(after.peak, before.peak + 64 * kMiB) << "peak before " << before.peak << ", after " << after.peak;

    const std::string of_size = "/" + std::to_string(size);
    const std::string closed = std::to_string(tail) + "-" + std::to_string(tail + 5 * kMiB);
    struct Case {
        std::string range;
        int status;
        std::string content_length, content_range;
        std::uint64_t first = 0;  // of a part's bytes
    } cases[] = {
        {"items=0-9", 200, std::to_string(size), ""},         // another unit: ignored
        {"bytes=abc", 200, std::to_string(size), ""},         // malformed: ignored
        {"bytes=9-2", 200, std::to_string(size), ""},         // invalid range: ignored
        {"bytes=0-9", 206, "10", "bytes 0-9" + of_size},
        {"bytes=" + std::to_string(size) + "-, 5-9", 206, "5", "bytes 5-9" + of_size, 5},
        // An open range runs to the end of the file; a closed one is answered as asked.
        {"bytes=" + std::to_string(tail) + "-", 206, std::to_string(size - tail),
         "bytes " + std::to_string(tail) + "-" + std::to_string(size - 1) + of_size, tail},
        {"bytes=" + closed, 206, std::to_string(5 * kMiB + 1), "bytes " + closed + of_size, tail},
        {"bytes=" + std::to_string(size) + "-", 416, "", "bytes */" + std::to_string(size)},
        {"bytes=-0", 416, "", "bytes */" + std::to_string(size)},
    };
    for (auto& c : cases) {
        RawConnection conn(app.port());
        auto headers = bearer(app);
        headers["Range"] = c.range;
        ASSERT_TRUE(conn.send(raw_request("GET", target, app.port(), headers)));
        auto reply = conn.read_reply(kHangGuard, c.status != 206);
        ASSERT_TRUE(reply) << c.range;
        EXPECT_EQ(reply->status, c.status) << c.range;
        if (!c.content_length.empty()) {
            EXPECT_EQ(reply->header("content-length"), c.content_length) << c.range;
        }
        EXPECT_EQ(reply->header("content-range"), c.content_range) << c.range;
        if (c.status == 206) {
            EXPECT_TRUE(reply->body == bytes_at(c.first, reply->body.size())) << c.range;
        }
    }
    // HEAD names the length without sending the body.
    RawConnection conn(app.port());
    ASSERT_TRUE(conn.send(raw_request("HEAD", target, app.port(), bearer(app))));
    auto head = conn.read_reply(kHangGuard, true);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->header("content-length"), std::to_string(size));
    ASSERT_TRUE(conn.send(raw_request("POST", "/ipc/invoke", app.port(), bearer(app), invoke_body())));
    auto next = conn.read_reply();
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200);
}

TEST(ServeHostile, OneConnectionCarriesManyCallsInOrder) {
    ServedApp app;
    RawConnection c(app.port());
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(c.send(raw_request("POST", "/ipc/invoke", app.port(), bearer(app), invoke_body())));
        auto reply = c.read_reply();
        ASSERT_TRUE(reply) << i;
        EXPECT_EQ(reply->status, 200);
        EXPECT_EQ(reply->header("connection"), "");
    }
    // Pipelined: three requests in one send, three answers in order.
    std::string three = raw_request("POST", "/ipc/invoke", app.port(), bearer(app), invoke_body("nope")) +
                        raw_request("GET", "/no-such-file.js", app.port()) +
                        raw_request("POST", "/ipc/invoke", app.port(), bearer(app), invoke_body());
    ASSERT_TRUE(c.send(three));
    auto first = c.read_reply(), second = c.read_reply(), third = c.read_reply();
    ASSERT_TRUE(first && second && third);
    EXPECT_FALSE(json::parse(first->body)["ok"].get<bool>());
    EXPECT_EQ(second->status, 404);
    EXPECT_EQ(json::parse(third->body)["value"], "3f938043");
}

TEST(ServeHostile, LocalFilesNeverRunAsDocumentsOfTheApplication) {
    ServedApp app;
    fs::path folder = app.dirs().home / "Downloads";
    fs::create_directories(folder);
    // A file from disk that would read the token from its own address and call a command.
    const std::string script = "<script>fetch('/ipc/invoke' + location.search, {method: 'POST', body: "
                               "JSON.stringify({cmd: 'plugin:fs|write_text_file', args: {path: '/tmp/x', data: 'x'}})})</script>";
    std::ofstream(folder / "drawing.svg") << "<svg xmlns=\"http://www.w3.org/2000/svg\">" << script << "</svg>";
    std::ofstream(folder / "page.html") << "<!doctype html>" << script;
    std::ofstream(folder / "notes.txt") << "<html>" << script;
    struct Case {
        std::string name, type;
        int status;
    } cases[] = {
        {"drawing.svg", "image/svg+xml", 200},
        {"page.html", "application/octet-stream", 200},
        {"notes.txt", "text/plain", 200},
        {"missing.svg", "text/plain", 404},
    };
    for (auto& c : cases) {
        RawConnection conn(app.port());
        std::string target = "/asset/" + lexora::percent_encode((folder / c.name).string()) + "?token=" + app.token();
        ASSERT_TRUE(conn.send(raw_request("GET", target, app.port())));
        auto reply = conn.read_reply();
        ASSERT_TRUE(reply) << c.name;
        EXPECT_EQ(reply->status, c.status) << c.name;
        EXPECT_EQ(reply->header("content-type"), c.type) << c.name;
        EXPECT_EQ(reply->header("content-security-policy"), "sandbox") << c.name;
        EXPECT_EQ(reply->header("x-content-type-options"), "nosniff") << c.name;
    }
}

TEST(ServeHostile, ClientsThatNeverReadShareOneCopyOfAnAsset) {
    // The largest file of the page, asked for by many clients that never read the answer.
    std::size_t count = 0;
    const shell::Asset* table = shell::embedded_assets(count);
    const shell::Asset& largest = *std::max_element(table, table + count, [](auto& a, auto& b) { return a.size < b.size; });
    ASSERT_GT(largest.size, 512u << 10);
    std::string target = "/" + std::string(largest.key);
    ServedApp app({}, {}, nullptr, limited());

    // Both forms answer the same bytes: gzip as embedded when the client takes it, else plain.
    std::string plain, packed;
    for (bool gzip : {false, true}) {
        RawConnection c(app.port());
        std::map<std::string, std::string> headers;
        if (gzip) headers["Accept-Encoding"] = "br, gzip;q=0.8";
        ASSERT_TRUE(c.send(raw_request("GET", target, app.port(), headers)));
        auto reply = c.read_reply();
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->header("vary"), "Accept-Encoding");
        EXPECT_EQ(reply->header("content-encoding"), gzip ? "gzip" : "");
        (gzip ? packed : plain) = reply->body;
    }
    EXPECT_EQ(plain.size(), largest.size);
    EXPECT_TRUE(gunzip(packed) == plain) << "the gzip answer does not hold the asset's bytes";

    Memory before = memory_of(app.child().pid());
    std::vector<std::unique_ptr<RawConnection>> clients;
    for (int i = 0; i < 400; ++i) {
        clients.push_back(std::make_unique<RawConnection>(app.port(), 4096));
        std::map<std::string, std::string> headers;
        if (i % 2) headers["Accept-Encoding"] = "gzip";
        ASSERT_TRUE(clients.back()->send(raw_request("GET", target, app.port(), headers)));
    }
    expect_call_answers(app);
    // Every answer under way: each client has bytes of it waiting, unread.
    EXPECT_TRUE(eventually([&] {
        return std::all_of(clients.begin(), clients.end(), [](auto& c) { return c->readable(); });
    }));
    expect_call_answers(app);
    Memory during = memory_of(app.child().pid());
    EXPECT_LT(during.peak, before.peak + 64 * kMiB) << "peak before " << before.peak << ", with 400 unread answers " << during.peak;
    clients.clear();
    expect_call_answers(app);
}

TEST(ServeHostile, IdleConnectionsCannotStarveCallsOfDescriptors) {
    ASSERT_GE(raise_own_descriptor_limit(), 1400u) << "the test needs 1 400 descriptors";
    // A desktop session's 1 024 with room to raise it, and a hard limit of 1 024.
    for (std::string descriptors : {"1024:4096", "1024:1024"}) {
        SCOPED_TRACE(descriptors);
        // Idle connections never time out here: only taking their places frees descriptors, so a
        // call that such a server could not take would wait for ever, not for the head time-out.
        ServedApp app({}, {{"LEXORA_TEST_SERVE_TIMINGS", R"({"headTimeout":3600000})"}}, nullptr, limited(descriptors));
        std::ifstream limits("/proc/" + std::to_string(app.child().pid()) + "/limits");
        std::string text((std::istreambuf_iterator<char>(limits)), {});
        std::string hard = descriptors.substr(descriptors.find(':') + 1);
        EXPECT_NE(text.find("Max open files            " + hard + "                 " + hard), std::string::npos) << text;

        // 1 100 idle connections, more than the server may hold, each reopened as soon as the server
        // closes it to take another connection.
        std::atomic<bool> stop{false};
        std::atomic<int> reopened{0};
        std::thread crowd([&] {
            std::vector<std::unique_ptr<RawConnection>> idle;
            for (int i = 0; i < 1100; ++i) idle.push_back(std::make_unique<RawConnection>(app.port()));
            while (!stop) {
                for (auto& c : idle) {
                    pollfd p{c->fd(), POLLIN, 0};
                    if (::poll(&p, 1, 0) > 0) {
                        c = std::make_unique<RawConnection>(app.port());
                        ++reopened;
                    }
                }
                std::this_thread::sleep_for(20ms);
            }
        });
        // Calls while the crowd keeps the server full: each after the crowd has taken back a place
        // the server freed (the first once the server is full and frees places at all).
        for (int i = 0; i < 9; ++i) {
            int before = reopened;
            ASSERT_TRUE(eventually([&] { return reopened > before; })) << "the crowd never filled the server";
            expect_call_answers(app);
        }
        stop = true;
        crowd.join();
        expect_call_answers(app);
    }
}

TEST(ServeHostile, StalledEventStreamsAreEndedAndTheirEventsLetGo) {
    // Streams that take nothing for a second end (production: 15 s); every event is 1 MiB.
    ServedApp app({}, {{"LEXORA_TEST_SERVE_TIMINGS", R"({"streamStall":1000,"keepAliveComment":250})"}}, nullptr, limited());
    auto open_streams = [&](int n) {
        std::vector<std::unique_ptr<RawConnection>> streams;
        for (int i = 0; i < n; ++i) {
            streams.push_back(std::make_unique<RawConnection>(app.port(), 4096));
            streams.back()->send(raw_request("GET", "/ipc/events?window=main", app.port(), bearer(app)));
            EXPECT_TRUE(streams.back()->read_reply(kHangGuard, true));
        }
        return streams;
    };
    auto emit = [&](int events) {
        json payload = std::string(kMiB, 'e');
        for (int i = 0; i < events; ++i) app.emit("large", payload);
    };
    Memory before = memory_of(app.child().pid());
    struct Case {
        std::string what;
        int streams, events;
    } cases[] = {
        {"backlog past its limit", 50, 30},  // ended as the event that passes 8 MiB is queued
        {"reader that stopped", 20, 6},      // within the backlog: ended by the stall rule
    };
    for (auto& c : cases) {
        std::size_t descriptors = descriptors_of(app.child().pid());
        auto streams = open_streams(c.streams);
        emit(c.events);
        expect_call_answers(app);
        // Unread all along (reading would be progress) until the server has ended every stream: its
        // descriptors are back to what it had before they opened. (Their ends cannot be seen from
        // here without reading: the server's last bytes wait for room in the unread buffer.)
        EXPECT_TRUE(eventually([&] { return descriptors_of(app.child().pid()) <= descriptors; }))
            << c.what << ": " << descriptors_of(app.child().pid()) << " descriptors, " << descriptors << " before";
        for (auto& s : streams) EXPECT_TRUE(s->closed_by_peer()) << c.what;  // reads what the kernel held, then the end
        // the events' memory goes back to the system once the streams have let go of them: what stays
        // is the allocator's and the threads' own, far less than the events sent
        Memory after;
        EXPECT_TRUE(eventually([&] {
            after = memory_of(app.child().pid());
            return after.rss < before.rss + 8 * kMiB;
        })) << c.what << ": resident before " << before.rss << ", after " << after.rss;
        EXPECT_LT(after.peak, before.peak + 160 * kMiB) << c.what << ": peak before " << before.peak << ", after " << after.peak;
    }
    // A reader that keeps up gets every event meanwhile.
    auto events = app.events("main");
    emit(3);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(events->next("large")) << i;
}

TEST(ServeHostile, CallsWhoseClientsLeaveHoldNoThreadOrDescriptor) {
    ServedApp app({}, {}, nullptr, limited());
    pid_t pid = app.child().pid();
    expect_call_answers(app);
    // The threads of the start-up's background calls end once idle: counted from then on.
    ASSERT_TRUE(eventually([&] { return background_threads_of(pid) == 0; })) << background_threads_of(pid);
    std::size_t threads = threads_of(pid), descriptors = descriptors_of(pid);

    // Calls that would block on a pipe without a writer; each client leaves at once.
    fs::path fifo = app.dirs().home / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (int i = 0; i < 200; ++i) {
        RawConnection c(app.port());
        c.send(raw_request("POST", "/ipc/invoke", app.port(), bearer(app),
                           invoke_args("plugin:fs|read_text_file", {{"path", fifo.string()}}).dump()));
    }
    expect_call_answers(app);

    // Calls that wait on a peer that never answers: a client that leaves is noticed while its call
    // is still pending, and only a bounded number of them run at once.
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 1024), 0);
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    std::string silent = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/never";
    std::vector<std::unique_ptr<RawConnection>> clients;
    for (int i = 0; i < 200; ++i) {
        json rid = call_once(app, "plugin:http|fetch", {{"clientConfig", {{"method", "GET"}, {"url", silent}, {"headers", json::array()}}}});
        ASSERT_TRUE(rid.value("ok", false)) << rid;
        clients.push_back(std::make_unique<RawConnection>(app.port()));
        clients.back()->send(raw_request("POST", "/ipc/invoke", app.port(), bearer(app),
                                         invoke_args("plugin:http|fetch_send", {{"rid", rid["value"]}}).dump()));
    }
    // Every call that may run at once is under way: 32 requests have reached the silent peer.
    std::vector<int> at_peer;  // its side of them, read up to the end of each request's head
    std::map<int, std::string> heads;
    auto whole_heads = [&] {
        return std::count_if(heads.begin(), heads.end(), [](auto& h) { return h.second.find("\r\n\r\n") != std::string::npos; });
    };
    EXPECT_TRUE(eventually([&] {
        for (int fd; (fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) at_peer.push_back(fd);
        for (int fd : at_peer) {
            char buffer[4096];
            ssize_t n = ::recv(fd, buffer, sizeof buffer, MSG_DONTWAIT);
            if (n > 0) heads[fd].append(buffer, static_cast<std::size_t>(n));
        }
        return whole_heads() >= 32;
    })) << whole_heads() << " requests reached the peer";
    std::size_t busy_threads = threads_of(pid);
    clients.clear();
    // Each running call (at most 32 at once) holds its peer connection, its transfer's wake-up
    // socket pair and its transfer's thread; the 200 clients' sockets go.
    EXPECT_TRUE(eventually([&] { return descriptors_of(pid) < descriptors + 32 * 3 + 24; }))
        << "descriptors before " << descriptors << ", after the clients left " << descriptors_of(pid);
    EXPECT_LT(busy_threads, threads + 80) << "threads before " << threads << ", with 200 calls pending " << busy_threads;
    expect_call_answers(app);

    ::close(listener);  // the pending calls fail now
    for (int fd : at_peer) ::close(fd);
    EXPECT_TRUE(eventually([&] { return threads_of(pid) <= threads && descriptors_of(pid) <= descriptors; }))
        << "threads " << threads << " → " << threads_of(pid) << ", descriptors " << descriptors << " → " << descriptors_of(pid);
    expect_call_answers(app);
}

TEST(ServeHostile, PageFileReadsTakeOnlyRegularFilesOfBoundedSize) {
    ServedApp app({}, {}, nullptr, limited());
    fs::path home = app.dirs().home;
    ASSERT_EQ(::mkfifo((home / "pipe").c_str(), 0600), 0);
    auto sparse = [&](const std::string& name, std::uint64_t size) {
        fs::path p = home / name;
        int fd = ::open(p.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
        ::close(fd);
        return p.string();
    };
    std::string big = sparse("big.bin", 65 * kMiB), endless_line = sparse("one-line.txt", 70 * kMiB);
    std::ofstream(home / "small.txt") << "first\nsecond\n";
    auto lines_of = [&](const std::string& path) {
        json rid = call_once(app, "plugin:fs|read_text_file_lines", {{"path", path}});
        if (!rid.value("ok", false)) return rid;
        json all = json::array();
        for (int i = 0; i < 100; ++i) {
            json part = call_once(app, "plugin:fs|read_text_file_lines_next", {{"rid", rid["value"]}});
            if (!part.value("ok", false)) return part;
            for (auto& line : part["value"]["lines"]) all.push_back(line);
            if (part["value"]["done"].get<bool>()) break;
        }
        return json{{"ok", true}, {"value", all}};
    };
    Memory before = memory_of(app.child().pid());
    struct Case {
        std::string cmd, path;
        std::string error;  // empty: answered
    } cases[] = {
        {"plugin:fs|read_file", "/dev/zero", "failed to read file `/dev/zero`: not a regular file"},
        {"plugin:fs|read_text_file", "/dev/zero", "failed to read file `/dev/zero`: not a regular file"},
        {"lines", "/dev/zero", "failed to read file `/dev/zero`: not a regular file"},
        {"plugin:fs|read_text_file", (home / "pipe").string(), "not a regular file"},
        {"lines", (home / "pipe").string(), "not a regular file"},
        {"plugin:fs|read_file", big, "failed to read file `" + big + "`: the file is larger than 64 MiB"},
        {"lines", endless_line, "a line is longer than 64 MiB"},
        {"plugin:fs|read_text_file", (home / "small.txt").string(), ""},
        {"lines", (home / "small.txt").string(), ""},
    };
    for (auto& c : cases) {
        json answer = c.cmd == "lines" ? lines_of(c.path) : call_once(app, c.cmd, {{"path", c.path}});
        ASSERT_TRUE(answer.is_object()) << c.cmd << " " << c.path;  // answered at once, never blocked
        EXPECT_EQ(answer["ok"], c.error.empty()) << c.cmd << " " << c.path << ": " << answer;
        if (!c.error.empty()) {
            EXPECT_NE(answer["error"].get<std::string>().find(c.error), std::string::npos) << answer;
        }
    }
    EXPECT_EQ(lines_of((home / "small.txt").string())["value"], (json{"first", "second"}));
    expect_call_answers(app);
    Memory after = memory_of(app.child().pid());
    EXPECT_LT(after.peak, before.peak + 200 * kMiB) << "peak before " << before.peak << ", after " << after.peak;
}

TEST(ServeHostile, LargeBodiesAtOnceShareABudget) {
    // Heads that wait for "100 Continue": the server tells from each head alone whether its body
    // may come, so the test knows when the server has taken the head.
    auto head = [](ServedApp& app, std::uint64_t length) {
        return "POST /ipc/invoke HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app.port()) +
               "\r\nAuthorization: Bearer " + app.token() + "\r\nExpect: 100-continue\r\nContent-Length: " +
               std::to_string(length) + "\r\n\r\n";
    };
    // A large announced body takes memory only as its bytes arrive.
    {
        ServedApp app({}, {}, nullptr, limited());
        Memory before = memory_of(app.child().pid());
        RawConnection c(app.port());
        ASSERT_TRUE(c.send(head(app, 60 * kMiB)));
        auto go_on = c.read_reply(kHangGuard, true, true);
        ASSERT_TRUE(go_on);
        ASSERT_EQ(go_on->status, 100);
        ASSERT_TRUE(c.send("{\"window\":\"main\","));
        expect_call_answers(app);
        EXPECT_LT(memory_of(app.child().pid()).rss, before.rss + 16 * kMiB);
    }
    // Four 60 MiB bodies of empty objects at once: two fit the budget and are let in (and refused
    // for holding too many values), the others are told the server is busy; a normal call answers
    // meanwhile. Every head is answered before any body is sent, so no body can end and give its
    // part of the budget back early (a server of its own: nothing earlier holds a part).
    ServedApp app({}, {}, nullptr, limited());
    Memory before = memory_of(app.child().pid());
    std::string body = "[";
    while (body.size() < 60 * kMiB - 3) body += "{},";
    body += "{}]";
    std::vector<std::unique_ptr<RawConnection>> connections;
    for (int i = 0; i < 4; ++i) {
        connections.push_back(std::make_unique<RawConnection>(app.port()));
        ASSERT_TRUE(connections.back()->send(head(app, body.size())));
    }
    std::vector<int> statuses(4);
    std::vector<std::string> errors(4);
    std::vector<std::thread> senders;
    for (int i = 0; i < 4; ++i) {
        auto first = connections[i]->read_reply(kHangGuard, false, true);
        ASSERT_TRUE(first) << i;
        statuses[i] = first->status;
        if (first->status != 100) continue;
        senders.emplace_back([&, i] {
            RawConnection& c = *connections[i];
            std::thread writer([&] { c.send(body); });
            auto reply = c.read_reply();
            writer.join();
            statuses[i] = reply ? reply->status : 0;
            if (reply && reply->header("content-type") == "application/json") errors[i] = json::parse(reply->body).value("error", "");
        });
    }
    expect_call_answers(app);
    for (auto& t : senders) t.join();
    int admitted = 0;
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(statuses[i] == 413 || statuses[i] == 503) << statuses[i];
        if (statuses[i] == 413) {
            ++admitted;
            EXPECT_EQ(errors[i], "JSON holds more than 1048576 values");
        }
    }
    EXPECT_EQ(admitted, 2);
    expect_call_answers(app);
    Memory after = memory_of(app.child().pid());
    EXPECT_LT(after.peak, before.peak + 1024 * kMiB) << "peak before " << before.peak << ", after " << after.peak;
}

TEST(ServeHostile, EventStreamToAnHttp10ClientIsUnchunkedAndEmitsNeedAName) {
    ServedApp app;
    RawConnection stream(app.port());
    ASSERT_TRUE(stream.send("GET /ipc/events?window=main&token=" + app.token() + " HTTP/1.0\r\nHost: 127.0.0.1:" +
                            std::to_string(app.port()) + "\r\n\r\n"));
    auto head = stream.read_reply(kHangGuard, true);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    EXPECT_EQ(head->header("transfer-encoding"), "");
    EXPECT_EQ(head->header("connection"), "close");
    app.emit("plain", json{{"n", 1}});
    EXPECT_TRUE(stream.read_until("data: {\"event\":\"plain\",\"payload\":{\"n\":1}}\n\n"));

    // An event needs a name on both ways in.
    auto emitted = app.http_post("/ipc/emit", R"({"window":"main","event":"","payload":1})", app.token());
    EXPECT_EQ(emitted.status, 400);
    EXPECT_EQ(json::parse(emitted.body), (json{{"ok", false}, {"error", "the event name is empty"}}));
    json through_command = app.invoke("plugin:event|emit", {{"event", ""}});
    EXPECT_FALSE(through_command["ok"].get<bool>());
}

namespace {

// A listener of another user (uid 65534) on a Unix socket in a shared folder, answering like a
// running instance would. Needs root.
class OtherUsersListener {
public:
    explicit OtherUsersListener(const std::string& path) {
        int report[2], ready[2];
        if (::pipe(report) != 0 || ::pipe(ready) != 0) throw std::runtime_error("pipe");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(report[0]);
            ::close(ready[0]);
            if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
            int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
            if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 4) != 0) ::_exit(3);
            (void)!::write(ready[1], "r", 1);
            for (;;) {
                int client = ::accept(fd, nullptr, nullptr);
                char buffer[4096];
                if (::recv(client, buffer, sizeof buffer, 0) > 0) {
                    (void)!::write(report[1], "1", 1);  // before answering: told by the time the start reads it
                    const char answer[] = "ok at http://attacker.example/\n";
                    ::send(client, answer, sizeof answer - 1, MSG_NOSIGNAL);
                }
                ::close(client);
            }
        }
        ::close(report[1]);
        ::close(ready[1]);
        report_ = report[0];
        char r = 0;
        ready_ = ::read(ready[0], &r, 1) == 1;
        ::close(ready[0]);
    }
    ~OtherUsersListener() {
        stop();
        ::close(report_);
    }
    bool ready() const { return ready_; }
    // Whether a start was handed to it (asked once it has been stopped).
    bool received() {
        stop();
        char c = 0;
        return ::read(report_, &c, 1) == 1;
    }

private:
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    pid_t pid_ = -1;
    int report_ = -1;
    bool ready_ = false;
};

}  // namespace

// In a shared folder such as /tmp another user may take a socket's name first. Neither the first
// start (whose own socket it is: it listens in the user's own folder instead) nor a later one (sent
// there by the running instance's record) hands it anything or believes its answer.
TEST(ServeHostile, ASecondStartHandsNothingToAnotherUsersListener) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
    for (bool later_start : {false, true}) {
        SCOPED_TRACE(later_start ? "a later start, sent to the socket by the holder's record" : "the first start");
        auto dirs = std::make_shared<UserDirs>();
        TempDir shared_folder;
        fs::path shared = shared_folder.path;
        fs::permissions(shared, fs::perms::all | fs::perms::sticky_bit);
        fs::create_directories(dirs->work_root());
        fs::path lock = dirs->work_root() / "instance.lock";
        std::string path;
        {
            ScopedEnv runtime("XDG_RUNTIME_DIR", shared.string());
            path = later_start ? (shared / "com.orvanelworks.lexora.sock").string()
                               : shell::SingleInstance::socket_path("com.orvanelworks.lexora", lock);
        }
        OtherUsersListener other(path);
        ASSERT_TRUE(other.ready()) << "the other user's listener did not start";
        // A running instance, as far as the lock says: it holds the lock and names that socket.
        int held = -1;
        if (later_start) {
            held = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
            ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
            std::ofstream(lock) << json{{"pid", ::getpid()}, {"socket", path}}.dump() << "\n";
        }
        if (!later_start) {
            ServedApp app({"lexora://open?file=/secret"}, {{"XDG_RUNTIME_DIR", shared.string()}}, dirs);
            EXPECT_EQ(app.call("get_commit_hash"), "3f938043");
            std::string said = app.child().stderr_text();
            EXPECT_NE(said.find(path + " is held by a program of another user (uid 65534); it is not replaced"), std::string::npos) << said;
            EXPECT_FALSE(other.received()) << "the start was handed to the other user's listener";
            continue;
        }
        Env env = dirs->env();
        env["XDG_RUNTIME_DIR"] = shared.string();
        auto start = run_process({build_path("lexora").string(), "--serve", "lexora://open?file=/secret"}, env);
        if (held >= 0) ::close(held);
        EXPECT_EQ(start.status, 101) << start.err;
        EXPECT_NE(start.err.find(path + " is held by a program of another user (uid 65534)"), std::string::npos) << start.err;
        EXPECT_EQ(start.err.find("attacker.example"), std::string::npos) << start.err;
        EXPECT_EQ(start.out, "");
        EXPECT_FALSE(other.received()) << "the start was handed to the other user's listener";
    }
}
