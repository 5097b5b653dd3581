// The browser front end's HTTP server under hostile local clients: slow and idle connections,
// many event streams, huge heads and bodies, invalid UTF-8, foreign origins, a 1 GiB file and a
// reused connection. Each check asserts behaviour (a normal call still answers, refusals are
// clear, memory stays bounded); speed figures are in bench/serve.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <thread>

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

// One normal call on a fresh connection answers.
void expect_call_answers(ServedApp& app) {
    RawConnection c(app.port());
    ASSERT_TRUE(c.send(raw_request("POST", "/ipc/invoke", app.port(), bearer(app), invoke_body())));
    auto reply = c.read_reply(20s);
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
        auto reply = c->read_reply(30s);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 408);
        EXPECT_TRUE(c->closed_by_peer(10s));
    }
    for (auto& c : idle) EXPECT_TRUE(c->closed_by_peer(30s));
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
        auto head = streams.back()->read_reply(20s, true);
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
        for (auto& s : burst) ASSERT_TRUE(s->read_reply(20s, true));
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
        auto reply = c.read_reply(30s);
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
        auto reply = c.read_reply(30s);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 431);
    }
    // A body sent after a refusal is never read as the next request.
    {
        RawConnection c(app.port());
        std::string smuggled = raw_request("POST", "/ipc/invoke", app.port(), bearer(app), invoke_body());
        ASSERT_TRUE(c.send(raw_request("POST", "/ipc/invoke", app.port(), {}, smuggled)));
        auto reply = c.read_reply(20s);
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, 401);
        EXPECT_EQ(reply->header("connection"), "close");
        EXPECT_FALSE(c.read_reply(5s));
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
        auto reply = c.read_reply(30s);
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
        auto reply = c.read_reply(20s);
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
        auto reply = conn.read_reply(20s);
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
        auto reply = conn.read_reply(20s);
        ASSERT_TRUE(reply) << c.origin;
        EXPECT_EQ(reply->status, c.status) << c.origin;
    }
}

TEST(ServeHostile, LargeFileIsStreamedAndRangesFollowTheRfc) {
    ServedApp app;
    fs::path file = app.dirs().home / "Zuvo" / "hearing.wav";
    fs::create_directories(file.parent_path());
    const std::uint64_t size = 1024 * kMiB;
    {
        int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);  // sparse: no disk space used
        ::close(fd);
    }
    std::string target = "/asset/" + lexora::percent_encode(file.string());
    Memory before = memory_of(app.child().pid());
    {
        RawConnection c(app.port());
        ASSERT_TRUE(c.send(raw_request("GET", target, app.port(), bearer(app))));
        auto head = c.read_reply(20s, true);
        ASSERT_TRUE(head);
        EXPECT_EQ(head->status, 200);
        EXPECT_EQ(head->header("content-length"), std::to_string(size));
        EXPECT_EQ(c.skip_bytes(size, 120s), size);
    }
    Memory after = memory_of(app.child().pid());
    EXPECT_LT(after.peak, before.peak + 64 * kMiB) << "peak before " << before.peak << ", after " << after.peak;

    struct Case {
        std::string range;
        int status;
        std::string content_length, content_range;
    } cases[] = {
        {"items=0-9", 200, std::to_string(size), ""},         // another unit: ignored
        {"bytes=abc", 200, std::to_string(size), ""},         // malformed: ignored
        {"bytes=9-2", 200, std::to_string(size), ""},         // invalid range: ignored
        {"bytes=0-9", 206, "10", "bytes 0-9/" + std::to_string(size)},
        {"bytes=" + std::to_string(size) + "-, 5-9", 206, "5", "bytes 5-9/" + std::to_string(size)},
        {"bytes=" + std::to_string(size) + "-", 416, "", "bytes */" + std::to_string(size)},
        {"bytes=-0", 416, "", "bytes */" + std::to_string(size)},
    };
    for (auto& c : cases) {
        RawConnection conn(app.port());
        auto headers = bearer(app);
        headers["Range"] = c.range;
        ASSERT_TRUE(conn.send(raw_request("GET", target, app.port(), headers)));
        auto head = conn.read_reply(20s, true);
        ASSERT_TRUE(head) << c.range;
        EXPECT_EQ(head->status, c.status) << c.range;
        if (!c.content_length.empty()) EXPECT_EQ(head->header("content-length"), c.content_length) << c.range;
        EXPECT_EQ(head->header("content-range"), c.content_range) << c.range;
    }
    // HEAD names the length without sending the body.
    RawConnection conn(app.port());
    ASSERT_TRUE(conn.send(raw_request("HEAD", target, app.port(), bearer(app))));
    auto head = conn.read_reply(20s, true);
    ASSERT_TRUE(head);
    EXPECT_EQ(head->header("content-length"), std::to_string(size));
    ASSERT_TRUE(conn.send(raw_request("POST", "/ipc/invoke", app.port(), bearer(app), invoke_body())));
    auto next = conn.read_reply(20s);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->status, 200);
}

TEST(ServeHostile, OneConnectionCarriesManyCallsInOrder) {
    ServedApp app;
    RawConnection c(app.port());
    for (int i = 0; i < 20; ++i) {
        ASSERT_TRUE(c.send(raw_request("POST", "/ipc/invoke", app.port(), bearer(app), invoke_body())));
        auto reply = c.read_reply(20s);
        ASSERT_TRUE(reply) << i;
        EXPECT_EQ(reply->status, 200);
        EXPECT_EQ(reply->header("connection"), "");
    }
    // Pipelined: three requests in one send, three answers in order.
    std::string three = raw_request("POST", "/ipc/invoke", app.port(), bearer(app), invoke_body("nope")) +
                        raw_request("GET", "/no-such-file.js", app.port()) +
                        raw_request("POST", "/ipc/invoke", app.port(), bearer(app), invoke_body());
    ASSERT_TRUE(c.send(three));
    auto first = c.read_reply(20s), second = c.read_reply(20s), third = c.read_reply(20s);
    ASSERT_TRUE(first && second && third);
    EXPECT_FALSE(json::parse(first->body)["ok"].get<bool>());
    EXPECT_EQ(second->status, 404);
    EXPECT_EQ(json::parse(third->body)["value"], "3f938043");
}
