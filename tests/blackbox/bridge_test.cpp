// The browser front end's bridge: token, Host check, invoke, emit and the event stream.
#include <gtest/gtest.h>

#include "tests/support/process.hpp"

using namespace testsupport;

// The first request is valid; the refused ones then change one thing at a time, so the status
// shows which check answered: 401 for a missing or wrong token, 403 for a foreign Host sent with
// the right token.
TEST(Bridge, InvokeNeedsTokenAndLoopbackHost) {
    ServedApp app;
    json body{{"window", "main"}, {"cmd", "get_commit_hash"}, {"args", json::object()}};
    auto ok = app.http_post("/ipc/invoke", body.dump(), app.token());
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(json::parse(ok.body), (json{{"ok", true}, {"value", "3f938043"}}));
    EXPECT_EQ(app.http_post("/ipc/invoke", body.dump(), std::nullopt).status, 401);
    EXPECT_EQ(app.http_post("/ipc/invoke", body.dump(), std::string("wrong")).status, 401);
    EXPECT_EQ(app.http_post("/ipc/invoke", body.dump(), app.token(), "evil.example:" + std::to_string(app.port())).status, 403);
    // The same port under the name "localhost" passes, so the 403 above is about the host name.
    EXPECT_EQ(app.http_post("/ipc/invoke", body.dump(), app.token(), "localhost:" + std::to_string(app.port())).status, 200);
    EXPECT_EQ(app.http_get("/ipc/events?window=main", std::nullopt).status, 401);
}

TEST(Bridge, EmbeddedPageIsServedByExactKeyOnly) {
    ServedApp app;
    // The page itself is fetched without a token, unlike the calls under /ipc.
    auto page = app.http_get("/", std::nullopt);
    EXPECT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("<div id=\"root\">"), std::string::npos);
    EXPECT_EQ(app.http_get("/index.html", std::nullopt).body, page.body);
    EXPECT_EQ(app.http_get("/../CMakeLists.txt", std::nullopt).status, 404);
    EXPECT_EQ(app.http_get("/no-such-file.js", std::nullopt).status, 404);
}

TEST(Bridge, UnknownCommandIsNotFound) {
    ServedApp app;
    // A capital letter or a trailing space is enough to miss: command names are compared exactly,
    // and the error repeats the name as it was sent.
    for (std::string name : {"Get_commit_hash", "get_commit_hash ", "nope"}) {
        json answer = app.invoke(name);
        EXPECT_FALSE(answer["ok"].get<bool>()) << name;
        EXPECT_NE(answer["error"].get<std::string>().find(name), std::string::npos) << name;
    }
}

TEST(Bridge, PageEventsReachOtherWindowsAndTargets) {
    ServedApp app;
    auto main_events = app.events("main");
    auto prompt_events = app.events("meeting-prompt");
    // With no target given, the event reaches both windows, "meeting-prompt" included.
    app.emit("hello", json{{"n", 1}}, std::nullopt, "meeting-prompt");
    EXPECT_EQ(main_events->next("hello").value_or(json()), (json{{"n", 1}}));
    EXPECT_EQ(prompt_events->next("hello").value_or(json()), (json{{"n", 1}}));
    app.emit("only-prompt", 2, std::string("meeting-prompt"));
    EXPECT_EQ(prompt_events->next("only-prompt").value_or(json()), json(2));
    app.flush_events(*main_events);  // what was emitted before has reached "main" by now
    // No waiting is needed after the flush. Without the flush, an event still on its way would
    // look the same as one that was never sent to "main".
    EXPECT_FALSE(main_events->next("only-prompt", std::chrono::milliseconds(0)).has_value());
}
