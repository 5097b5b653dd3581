// Meeting detection end to end: the served program with detection switched on, a real
// PulseAudio client that looks like Zoom (or like a browser showing Google Meet in an X window)
// recording from the session's virtual microphone, and the prompt's event and state.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <sstream>

#include "tests/support/process.hpp"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

bool have_session() {
    return std::getenv("PULSE_SERVER") && std::getenv("DISPLAY") && run_process({"pactl", "info"}).status == 0;
}

// The served program, logging every turn of its meeting detector.
struct DetectingApp : ServedApp {
    DetectingApp() : ServedApp({}, {{"LEXORA_LOG", "lexora=debug,lexora::meeting_prompt=trace"}}) {}

    // The detector's turns so far, as logged.
    std::vector<std::string> turns() {
        std::vector<std::string> out;
        std::istringstream log(log_text());
        for (std::string line; std::getline(log, line);)
            if (line.find("meeting detection turn: ") != std::string::npos) out.push_back(line);
        return out;
    }
    // Waits for two turns (the first may have begun before) that began after this call, of those
    // that read window titles when `browsers` says so; the last of them.
    std::string turn_after(bool browsers = false) {
        std::size_t before = turns().size();
        std::string last;
        EXPECT_TRUE(eventually([&] {
            auto all = turns();
            std::size_t counted = 0;
            for (std::size_t i = before; i < all.size(); ++i)
                if (!browsers || all[i].find("browsers checked true") != std::string::npos) {
                    ++counted;
                    last = all[i];
                }
            return counted >= 2;
        })) << "the detector took no turn";
        return last;
    }
};

// A turn after which nothing will be sent: none pending, the last state sent as given.
void expect_settled(const std::string& turn, const std::string& last_sent) {
    EXPECT_NE(turn.find("; pending none; last sent " + last_sent), std::string::npos) << turn;
}

// A top-level window on the test display, owned (by its _NET_WM_PID) by another process.
class TestWindow {
public:
    TestWindow(const std::string& title, std::uint32_t owner_pid) {
        c_ = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c_)) throw std::runtime_error("no X display");
        xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
        w_ = xcb_generate_id(c_);
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w_, screen->root, 10, 10, 400, 300, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          screen->root_visual, 0, nullptr);
        auto atom = [&](const char* name) {
            auto r = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr);
            xcb_atom_t a = r->atom;
            std::free(r);
            return a;
        };
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w_, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, title.size(),
                            title.data());
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w_, atom("_NET_WM_PID"), XCB_ATOM_CARDINAL, 32, 1, &owner_pid);
        xcb_map_window(c_, w_);
        xcb_flush(c_);
        xcb_aux_sync();
    }
    ~TestWindow() {
        xcb_destroy_window(c_, w_);
        xcb_flush(c_);
        xcb_disconnect(c_);
    }

private:
    void xcb_aux_sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
    xcb_connection_t* c_ = nullptr;
    xcb_window_t w_ = 0;
};

std::string log_tail(ServedApp& app) {
    std::string text = app.log_text();
    return text.size() > 4000 ? text.substr(text.size() - 4000) : text;
}

}  // namespace

TEST(MeetingPromptEndToEnd, ZoomRecordingShowsThePromptAndDismissHidesIt) {
    if (!have_session()) GTEST_SKIP() << "needs scripts/with-session (X display and PulseAudio)";
    DetectingApp app;
    auto events = app.events("meeting-prompt");
    ASSERT_TRUE(events->connected());
    EXPECT_EQ(app.call("get_meeting_detection_enabled"), false);
    EXPECT_EQ(app.call("set_meeting_detection_enabled", {{"enabled", true}}), nullptr);
    EXPECT_EQ(app.call("get_meeting_detection_enabled"), true);
    EXPECT_EQ(app.call("get_meeting_prompt_state"), nullptr);
    // the detector reports the quiet start first
    ASSERT_TRUE(eventually([&] { return app.log_text().find("meeting detector state changed recording=false") != std::string::npos; }));

    TempDir logs;
    auto started = std::chrono::steady_clock::now();
    auto zoom = std::make_unique<Child>(
        std::vector<std::string>{"pacat", "--record", "-d", "microphone", "--property=application.name=ZOOM VoiceEngine",
                                 "--property=application.process.binary=zoom", "/dev/null"},
        Env{}, logs.path);
    auto shown = events->next("meeting-prompt-state");
    ASSERT_TRUE(shown) << zoom->stderr_text() << log_tail(app);
    auto latency = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    std::printf("prompt announced %lld ms after the recording client started\n", static_cast<long long>(latency.count()));
    EXPECT_EQ(*shown, (json{{"source", "zoom"}}));
    EXPECT_EQ(app.call("get_meeting_prompt_state"), (json{{"source", "zoom"}}));
    EXPECT_NE(app.log_text().find("showing meeting prompt source=zoom"), std::string::npos);

    // The page's ready call repeats the state; dismissing clears it for this meeting.
    EXPECT_EQ(app.call("meeting_prompt_ready", json::object(), "meeting-prompt"), nullptr);
    EXPECT_EQ(events->next("meeting-prompt-state").value_or(json()), (json{{"source", "zoom"}}));
    EXPECT_EQ(app.call("dismiss_meeting_prompt"), nullptr);
    EXPECT_EQ(app.call("get_meeting_prompt_state"), nullptr);
    EXPECT_EQ(app.call("meeting_prompt_ready", json::object(), "meeting-prompt"), nullptr);
    // The detector still sees the meeting and has nothing more to send about it; what the page's
    // ready call would emit has arrived by the marker.
    expect_settled(app.turn_after(), "recording=true source=zoom");
    app.flush_events(*events);
    EXPECT_FALSE(events->next("meeting-prompt-state", 0ms)) << "a dismissed meeting is not offered again";

    // The meeting ends; switching off answers and nothing is prompted afterwards.
    zoom.reset();
    EXPECT_EQ(app.call("set_meeting_detection_enabled", {{"enabled", false}}), nullptr);
    EXPECT_EQ(app.call("get_meeting_detection_enabled"), false);
    EXPECT_EQ(app.call("get_meeting_prompt_state"), nullptr);
}

TEST(MeetingPromptEndToEnd, BrowserShowingGoogleMeetIsDetected) {
    if (!have_session()) GTEST_SKIP() << "needs scripts/with-session (X display and PulseAudio)";
    // A recording client whose executable is named like a browser.
    TempDir bin;
    std::filesystem::copy_file("/usr/bin/pacat", bin.path / "chrome");
    std::filesystem::permissions(bin.path / "chrome", std::filesystem::perms::owner_all);

    DetectingApp app;
    auto events = app.events("main");
    ASSERT_TRUE(events->connected());
    ASSERT_EQ(app.call("set_meeting_detection_enabled", {{"enabled", true}}), nullptr);

    TempDir logs;
    Child chrome({(bin.path / "chrome").string(), "--record", "-d", "microphone", "/dev/null"}, {}, logs.path);
    // Without a Meet window the browser's recording is no meeting: turns that see it (and read
    // the window titles) leave nothing to send.
    ASSERT_TRUE(eventually([] { return sound_server_recordings() >= 1; })) << chrome.stderr_text();
    std::string turn = app.turn_after(true);
    EXPECT_NE(turn.find("microphone in use true, browser in use true"), std::string::npos) << turn;
    expect_settled(turn, "recording=false source=none");
    app.flush_events(*events);
    EXPECT_FALSE(events->next("meeting-prompt-state", 0ms)) << log_tail(app);
    EXPECT_EQ(app.call("get_meeting_prompt_state"), nullptr);

    // Another window of the same process that is not Meet changes nothing; a Meet window does.
    TestWindow inbox("Inbox - Mail", static_cast<std::uint32_t>(chrome.pid()));
    expect_settled(app.turn_after(true), "recording=false source=none");
    app.flush_events(*events);
    EXPECT_FALSE(events->next("meeting-prompt-state", 0ms));
    TestWindow meet("Meet - abc-defg-hij", static_cast<std::uint32_t>(chrome.pid()));
    auto shown = events->next("meeting-prompt-state");
    ASSERT_TRUE(shown) << chrome.stderr_text() << log_tail(app);
    EXPECT_EQ(*shown, (json{{"source", "meet"}}));
    EXPECT_EQ(app.call("get_meeting_prompt_state"), (json{{"source", "meet"}}));
}

TEST(MeetingPromptEndToEnd, SystemAudioRecordingIsNoMeeting) {
    if (!have_session()) GTEST_SKIP() << "needs scripts/with-session (X display and PulseAudio)";
    DetectingApp app;
    auto events = app.events("main");
    ASSERT_TRUE(events->connected());
    ASSERT_EQ(app.call("set_meeting_detection_enabled", {{"enabled", true}}), nullptr);
    TempDir logs;
    // Zoom-named, but recording a sink's monitor (system audio), not a microphone: turns that
    // begin once its stream is there find no microphone in use and leave nothing to send.
    Child zoom({"pacat", "--record", "-d", "speakers.monitor", "--property=application.process.binary=zoom", "/dev/null"},
               {}, logs.path);
    ASSERT_TRUE(eventually([] { return sound_server_recordings() >= 1; })) << zoom.stderr_text();
    std::string turn = app.turn_after();
    EXPECT_NE(turn.find("microphone in use false"), std::string::npos) << turn;
    expect_settled(turn, "recording=false source=none");
    app.flush_events(*events);
    EXPECT_FALSE(events->next("meeting-prompt-state", 0ms));
    EXPECT_EQ(app.call("get_meeting_prompt_state"), nullptr);
}
