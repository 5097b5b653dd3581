// The meeting detector: classification and title tables, one detection pass over a scripted
// probe, the sound server's streams turned into candidates, and the loop's timing driven by a
// simulated clock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <thread>

#include "meeting-detect/channel.hpp"
#include "meeting-detect/classify.hpp"
#include "meeting-detect/detect.hpp"
#include "meeting-detect/linux_probe.hpp"
#include "meeting-detect/loop.hpp"
#include "tests/support/hang_guard.hpp"

using namespace meeting_detect;
using namespace std::chrono_literals;

namespace {

AppCandidate named(std::string name, std::optional<std::string> exe = std::nullopt,
                   std::optional<std::string> bundle = std::nullopt) {
    AppCandidate c;
    c.name = std::move(name);
    c.exe_path = std::move(exe);
    c.bundle_id = std::move(bundle);
    return c;
}

const char* kind_name(AppKind k) {
    switch (k) {
        case AppKind::Zoom: return "Zoom";
        case AppKind::Teams: return "Teams";
        case AppKind::Browser: return "Browser";
        case AppKind::Other: return "Other";
    }
    return "?";
}

}  // namespace

TEST(MeetingClassify, NormalizeTrimsUnicodeSpaceAndLowersAsciiOnly) {
    struct Case {
        std::string in, out;
    } cases[] = {
        {"  Zoom\t\n", "zoom"},
        {"\xC2\xA0" "Chrome" "\xE3\x80\x80", "chrome"},          // no-break space, ideographic space
        {"\xE2\x80\x83" "MS-Teams.EXE" "\xE2\x80\xA8", "ms-teams.exe"},  // em space, line separator
        {"\xC3\x89" "DGE", "\xC3\x89" "dge"},                    // É stays as it is
        {"Zoom Meetings", "zoom meetings"},
        {"", ""},
        {"\xE2\x80\x8B" "zoom", "\xE2\x80\x8B" "zoom"},          // zero-width space is not white space
    };
    for (auto& c : cases) EXPECT_EQ(normalize_app_name(c.in), c.out) << c.in;
}

TEST(MeetingClassify, ClassificationTable) {
    struct Case {
        AppCandidate candidate;
        AppKind kind;
    } cases[] = {
        // Names, whole strings after normalisation.
        {named("zoom"), AppKind::Zoom},
        {named(" Zoom.us "), AppKind::Zoom},
        {named("ZOOM MEETINGS"), AppKind::Zoom},
        {named("zoomer"), AppKind::Other},
        {named("Microsoft Teams classic"), AppKind::Teams},
        {named("msteams"), AppKind::Teams},
        {named("teams2"), AppKind::Other},
        {named("google-chrome-stable"), AppKind::Browser},
        {named("Brave Browser"), AppKind::Browser},
        {named("arc.exe"), AppKind::Browser},
        {named("chromium"), AppKind::Other},
        {named("pacat"), AppKind::Other},
        // The executable's file name counts as well, after "/" or "\".
        {named("Zoom.exe", "C:\\Program Files\\Zoom\\bin\\Zoom.exe"), AppKind::Zoom},
        {named("launcher", "/opt/google/chrome/chrome"), AppKind::Browser},
        {named("launcher", "/usr/lib/firefox/FIREFOX"), AppKind::Browser},
        {named("x", "/opt/zoom/zoom-helper"), AppKind::Other},
        // Package identifiers first.
        {named("whatever", std::nullopt, "us.zoom.xos"), AppKind::Zoom},
        {named("whatever", std::nullopt, "com.microsoft.teams2"), AppKind::Teams},
        {named("whatever", std::nullopt, "MSTeams_8wekyb3d8bbwe"), AppKind::Teams},  // shared underscore
        {named("whatever", std::nullopt, "msteams_1.2_8wekyb3d8bbwe"), AppKind::Teams},
        {named("whatever", std::nullopt, "msteams_8wekyb3d8bbwe_x"), AppKind::Other},
        {named("whatever", std::nullopt, "com.google.Chrome"), AppKind::Browser},       // Flatpak id
        {named("whatever", std::nullopt, "org.mozilla.firefox"), AppKind::Browser},
        {named("whatever", std::nullopt, "company.thebrowser.Browser"), AppKind::Browser},
        // An unknown package falls through to the name.
        {named("zoom", std::nullopt, "us.zoom.Zoom"), AppKind::Zoom},
        {named("us.zoom.Zoom", std::nullopt, "us.zoom.Zoom"), AppKind::Other},
        // Zoom wins over Teams when name and file disagree.
        {named("teams", "/opt/zoom/zoom"), AppKind::Zoom},
    };
    for (auto& c : cases)
        EXPECT_STREQ(kind_name(classify_app(c.candidate)), kind_name(c.kind))
            << c.candidate.name << " / " << c.candidate.exe_path.value_or("-") << " / " << c.candidate.bundle_id.value_or("-");
}

TEST(MeetingClassify, TablesHaveTheirSizes) {
    EXPECT_EQ(browser_bundle_ids().size(), 15u);
    EXPECT_EQ(zoom_names().size(), 4u);
    EXPECT_EQ(teams_names().size(), 8u);
    EXPECT_EQ(browser_names().size(), 20u);
    for (auto* table : {&zoom_bundle_ids(), &teams_bundle_ids(), &browser_bundle_ids(), &zoom_names(), &teams_names(),
                        &browser_names()})
        for (auto entry : *table) EXPECT_EQ(normalize_app_name(entry), entry) << entry;
}

TEST(MeetingClassify, MeetTitles) {
    struct Case {
        std::string title;
        bool meet;
    } cases[] = {
        {"Google Meet", true},
        {"  Google Meet \t", true},
        {"\xE2\x80\x83Google Meet\xC2\xA0", true},
        {"Google Meet - abc-defg-hij", false},
        {"Meet - abc-defg-hij", true},
        {"Meet \xE2\x80\x93 abc-defg-hij", true},  // en dash
        {"Meet \xE2\x80\x94 abc", false},          // em dash
        {"meet - abc-defg-hij", false},
        {"MEET - abc", false},
        {"Meet -abc", false},
        {"Meet - ", false},  // trimmed to "Meet -"
        {"Meeting notes - Docs", false},
        {"", false},
    };
    for (auto& c : cases) EXPECT_EQ(is_meet_title(c.title), c.meet) << c.title;
}

// ---- one pass ----

namespace {

struct FakeWindow {
    std::uint32_t pid;
    std::string title;
};

class FakeProbe : public DetectorProbe {
public:
    std::vector<AppCandidate> apps;
    std::vector<ProcessEntry> procs;
    std::vector<FakeWindow> windows;
    int process_lists = 0, window_walks = 0, titles_read = 0;

    std::vector<AppCandidate> microphone_apps() override { return apps; }
    std::vector<ProcessEntry> processes() override {
        ++process_lists;
        return procs;
    }
    void for_each_window(const std::function<bool(std::uint32_t)>& wanted,
                         const std::function<bool(std::uint32_t, const std::string&)>& visit) override {
        ++window_walks;
        for (auto& w : windows) {
            if (!wanted(w.pid)) continue;
            ++titles_read;
            if (!w.title.empty() && visit(w.pid, w.title)) return;
        }
    }
};

AppCandidate stream_of(std::string name, std::optional<std::string> exe, std::optional<std::uint32_t> pid) {
    AppCandidate c = named(std::move(name), std::move(exe));
    c.stream_pid = pid;
    return c;
}

}  // namespace

TEST(MeetingDetectOnce, NobodyRecording) {
    FakeProbe probe;
    EXPECT_EQ(detect_once(probe, true), DetectionResult{});
    EXPECT_EQ(probe.window_walks, 0);
}

TEST(MeetingDetectOnce, PrioritiesAndWindowCheck) {
    FakeProbe probe;
    // The browser records from a utility process; its window belongs to the main process of the
    // same executable.
    probe.apps = {stream_of("chrome", "/opt/google/chrome/chrome", 300)};
    probe.procs = {{100, "/usr/bin/bash"}, {200, "/opt/google/chrome/chrome"}, {300, "/opt/google/chrome/chrome"}};
    probe.windows = {{100, "Meet - not a browser"}, {200, "Inbox"}, {200, "Meet - abc-defg-hij"}};

    DetectionResult r = detect_once(probe, true);
    EXPECT_EQ(r, (DetectionResult{true, MeetingSource::Meet, true, true}));
    EXPECT_EQ(probe.titles_read, 2) << "titles are read only from windows of the browser's processes";

    // Without the window check a browser never reports Meet, but the pass still knows it is there.
    EXPECT_EQ(detect_once(probe, false), (DetectionResult{false, std::nullopt, true, true}));

    // No Meet window: not recording.
    probe.windows = {{200, "Inbox"}};
    EXPECT_EQ(detect_once(probe, true), (DetectionResult{false, std::nullopt, true, true}));

    // Zoom beats Meet; Teams beats Meet; Zoom beats Teams.
    probe.windows = {{200, "Google Meet"}};
    probe.apps.push_back(stream_of("Teams", std::nullopt, 400));
    EXPECT_EQ(detect_once(probe, true).source, MeetingSource::Teams);
    probe.apps.push_back(stream_of("zoom", "/opt/zoom/zoom", 500));
    EXPECT_EQ(detect_once(probe, true), (DetectionResult{true, MeetingSource::Zoom, true, true}));

    // Something else alone: the microphone is in use, no meeting.
    probe.apps = {stream_of("arecord", "/usr/bin/arecord", 9)};
    EXPECT_EQ(detect_once(probe, true), (DetectionResult{false, std::nullopt, true, false}));
}

TEST(MeetingDetectOnce, ProcessListOnlyForBrowsersWithAPath) {
    FakeProbe probe;
    probe.apps = {stream_of("zoom", "/opt/zoom/zoom", 5)};
    detect_once(probe, true);
    EXPECT_EQ(probe.process_lists, 0);
    // A browser known only by name: its own stream's process still owns windows.
    probe.apps = {stream_of("firefox", std::nullopt, 77)};
    probe.windows = {{77, "Meet \xE2\x80\x93 xyz"}};
    EXPECT_EQ(detect_once(probe, true).source, MeetingSource::Meet);
    EXPECT_EQ(probe.process_lists, 0);
    // Paths compare ignoring ASCII case.
    probe.apps = {stream_of("chrome", "/OPT/Chrome/chrome", std::nullopt)};
    probe.procs = {{42, "/opt/chrome/CHROME"}};
    probe.windows = {{42, "Google Meet"}};
    EXPECT_EQ(detect_once(probe, true).source, MeetingSource::Meet);
    EXPECT_EQ(probe.process_lists, 1);
}

TEST(MeetingDetectOnce, StreamsBecomeCandidates) {
    std::map<std::uint32_t, std::string> exes = {{10, "/opt/zoom/zoom"}, {20, "/usr/bin/pacat"}, {30, "/app/chrome"}};
    auto exe_of = [&](std::uint32_t pid) -> std::optional<std::string> {
        auto it = exes.find(pid);
        return it == exes.end() ? std::nullopt : std::optional(it->second);
    };
    auto flatpak_of = [](std::uint32_t pid) -> std::optional<std::string> {
        return pid == 30 ? std::optional<std::string>("com.google.Chrome") : std::nullopt;
    };
    std::vector<RecordStreamInfo> streams(6);
    streams[0] = {"ZOOM VoiceEngine", "zoom", 10, "", "", false};
    streams[1] = {"ZOOM VoiceEngine", "zoom", 10, "", "", false};  // a second stream of the same program
    streams[2] = {"System audio", "obs", 11, "", "", true};        // a sink's monitor: not a microphone
    streams[3] = {"pacat", "", 20, "", "", false};                 // name from the executable
    streams[4] = {"Chrome", "", 30, "", "", false};                // sandboxed: id from the process
    streams[5] = {"Portal client", "", std::nullopt, "org.example.App", "", false};

    auto c = candidates_from_streams(streams, exe_of, flatpak_of);
    ASSERT_EQ(c.size(), 4u);
    EXPECT_EQ(c[0].name, "zoom");
    EXPECT_EQ(c[0].exe_path, "/opt/zoom/zoom");
    EXPECT_EQ(c[0].stream_pid, 10u);
    EXPECT_FALSE(c[0].bundle_id);
    EXPECT_EQ(c[1].name, "pacat");
    EXPECT_EQ(c[2].name, "chrome");
    EXPECT_EQ(c[2].bundle_id, "com.google.Chrome");
    EXPECT_EQ(classify_app(c[2]), AppKind::Browser);
    EXPECT_EQ(c[3].name, "org.example.App");
    EXPECT_EQ(c[3].bundle_id, "org.example.App");
    EXPECT_FALSE(c[3].exe_path);
}

TEST(MeetingDetectOnce, FlatpakInfo) {
    EXPECT_EQ(flatpak_app_id_from_info("[Application]\nname=us.zoom.Zoom\nruntime=x\n"), "us.zoom.Zoom");
    EXPECT_EQ(flatpak_app_id_from_info("[Instance]\nname=wrong\n[Application]\r\nname=org.a.B\r\n"), "org.a.B");
    EXPECT_FALSE(flatpak_app_id_from_info("[Runtime]\nname=org.freedesktop.Platform\n"));
    EXPECT_FALSE(flatpak_app_id_from_info(""));
}

TEST(MeetingDetectOnce, OwnExecutableIsReadFromProc) {
    auto exe = process_exe_path(static_cast<std::uint32_t>(::getpid()));
    ASSERT_TRUE(exe);
    EXPECT_NE(exe->find("lexora_unit_tests"), std::string::npos);
    LinuxProbe probe;
    bool found = false;
    for (auto& p : probe.processes()) found = found || (p.pid == static_cast<std::uint32_t>(::getpid()) && p.exe_path == *exe);
    EXPECT_TRUE(found);
}

// ---- the loop ----

namespace {

class FakeClock : public TimeSource {
public:
    Clock::time_point t{};
    Clock::time_point now() override { return t; }
    double seconds() const { return std::chrono::duration<double>(t.time_since_epoch()).count(); }
};

struct Sent {
    double at;
    MeetingState state;
};

// Drives the loop: `world(t)` is what a pass observes at time t (seconds; window check flag given).
struct Sim {
    explicit Sim(DetectorConfig config = {}) : loop(config) {}
    FakeClock clock;
    DetectorLoop loop;
    std::vector<Sent> sent;
    std::vector<double> checks;  // times of passes that read window titles
    std::vector<double> waits;

    void run_until(double end, const std::function<DetectionResult(double t, bool check)>& world) {
        while (clock.seconds() < end) {
            double t = clock.seconds();
            auto turn = loop.turn(clock, [&](bool check) { return world(t, check); });
            if (turn.checked_browsers) checks.push_back(t);
            if (turn.send) sent.push_back({t, *turn.send});
            waits.push_back(std::chrono::duration<double>(turn.wait).count());
            clock.t += turn.wait;
        }
    }
};

const DetectionResult kIdle{};
const DetectionResult kZoom{true, MeetingSource::Zoom, true, false};
const DetectionResult kTeams{true, MeetingSource::Teams, true, false};
const DetectionResult kBrowserOnly{false, std::nullopt, true, true};
const DetectionResult kMeet{true, MeetingSource::Meet, true, true};
const DetectionResult kZoomAndBrowser{true, MeetingSource::Zoom, true, true};
const MeetingState kNotRecording{false, std::nullopt};

}  // namespace

TEST(MeetingLoop, FirstTurnSendsAtOnceThenQuietCadence) {
    Sim sim;
    sim.run_until(3.01, [](double, bool) { return kIdle; });
    ASSERT_EQ(sim.sent.size(), 1u);
    EXPECT_EQ(sim.sent[0].at, 0.0);
    EXPECT_EQ(sim.sent[0].state, kNotRecording);
    for (double w : sim.waits) EXPECT_DOUBLE_EQ(w, 0.5);
    // Titles at most once per whole second: 0, 1, 2, 3.
    EXPECT_EQ(sim.checks, (std::vector<double>{0.0, 1.0, 2.0, 3.0}));
}

TEST(MeetingLoop, DebounceToRecordingAndBack) {
    Sim sim;
    // Zoom holds the microphone from 1.2 s to 3.0 s.
    sim.run_until(6, [](double t, bool) { return t >= 1.2 && t < 3.0 ? kZoom : kIdle; });
    ASSERT_EQ(sim.sent.size(), 3u);
    // Seen first at the pass at 1.5 s, then passes every 150 ms: 1.65, 1.8, 1.95 (0.45 >= 0.4).
    EXPECT_NEAR(sim.sent[1].at, 1.95, 1e-9);
    EXPECT_EQ(sim.sent[1].state, (MeetingState{true, MeetingSource::Zoom}));
    // Gone: first seen not recording at 3.0 (0.15 s cadence while recording was pending... then
    // quiet 0.5 s); the microphone is free, so 0.6 s later the end is sent.
    EXPECT_EQ(sim.sent[2].state, kNotRecording);
    EXPECT_GE(sim.sent[2].at - 3.0, 0.6 - 1e-9);
    EXPECT_LE(sim.sent[2].at - 3.0, 0.6 + 0.5 + 0.15);
}

TEST(MeetingLoop, ReturnBeforeDebounceSendsNothing) {
    Sim sim;
    // Zoom appears briefly: seen at 0.5, 0.65, 0.8 (0.3 s < 0.4 s), gone at 0.95.
    sim.run_until(4, [](double t, bool) { return t >= 0.4 && t < 0.9 ? kZoom : kIdle; });
    ASSERT_EQ(sim.sent.size(), 1u);
    EXPECT_EQ(sim.sent[0].state, kNotRecording);
    EXPECT_FALSE(sim.loop.pending());
}

TEST(MeetingLoop, IdleWhileMicrophoneStaysInUseWaitsFiveSeconds) {
    Sim sim;
    // Teams until 2.0 s; afterwards only a browser without a Meet window holds the microphone.
    sim.run_until(12, [](double t, bool) { return t < 2.0 ? kTeams : kBrowserOnly; });
    ASSERT_EQ(sim.sent.size(), 2u);  // Teams at once (first turn), then the end
    EXPECT_EQ(sim.sent[0].state, (MeetingState{true, MeetingSource::Teams}));
    EXPECT_EQ(sim.sent[1].state, kNotRecording);
    EXPECT_GE(sim.sent[1].at - 2.0, 5.0 - 1e-9);
    EXPECT_LE(sim.sent[1].at - 2.0, 5.0 + 0.5 + 0.15 + 1e-9);
    // While the change is pending, passes come every 150 ms and read titles each time.
    auto n_short = std::count(sim.waits.begin(), sim.waits.end(), 0.15);
    EXPECT_GE(n_short, 30);
}

TEST(MeetingLoop, MeetLatchHoldsWhileABrowserHoldsTheMicrophone) {
    Sim sim;
    // 0-1: idle. 1-4: Meet window. 4-6: title changed (no Meet seen) but the browser still
    // records. 6-8: Zoom joins. 8-: microphone free.
    sim.run_until(11, [](double t, bool check) {
        if (t < 1) return kIdle;
        if (t < 4) return check ? kMeet : kBrowserOnly;
        if (t < 6) return kBrowserOnly;
        if (t < 8) return kZoomAndBrowser;
        return kIdle;
    });
    ASSERT_EQ(sim.sent.size(), 3u);
    EXPECT_EQ(sim.sent[1].state, (MeetingState{true, MeetingSource::Meet}));
    EXPECT_EQ(sim.sent[2].state, kNotRecording);
    EXPECT_GE(sim.sent[2].at, 8.0);
    // After the Meet state was sent no titles were read until the latch ended.
    for (double c : sim.checks) EXPECT_FALSE(c > sim.sent[1].at && c < 8.0) << c;
}

TEST(MeetingLoop, LatchEndsWhenTheBrowserLeaves) {
    Sim sim;
    sim.run_until(8, [](double t, bool check) {
        if (t < 3) return check ? kMeet : kBrowserOnly;
        return kZoom;  // the browser stopped recording, Zoom records
    });
    ASSERT_GE(sim.sent.size(), 2u);
    EXPECT_EQ(sim.sent[0].state, (MeetingState{true, MeetingSource::Meet}));
    EXPECT_EQ(sim.sent.back().state, (MeetingState{true, MeetingSource::Zoom}));
    EXPECT_FALSE(sim.loop.meet_latch());
}

TEST(MeetingLoop, IntervalsHaveFloors) {
    DetectorConfig fast;
    fast.poll_interval = 10ms;
    DetectorLoop a(fast);
    EXPECT_EQ(a.pass_interval(), 50ms);
    EXPECT_EQ(a.short_interval(), 50ms);
    DetectorConfig slow;
    slow.poll_interval = 2s;
    DetectorLoop b(slow);
    EXPECT_EQ(b.pass_interval(), 2s);
    EXPECT_EQ(b.short_interval(), 150ms);
}

// ---- the loop on its thread, with channels ----

TEST(MeetingLoop, StopsOnStopMessageOrWhenTheOwnerIsGone) {
    struct Scripted : FakeProbe {
        std::atomic<int> passes{0};
        std::vector<AppCandidate> microphone_apps() override {
            ++passes;
            return {named("zoom")};
        }
    };
    DetectorConfig config;
    config.poll_interval = 10ms;
    config.debounce_to_recording = 0ms;

    {  // A stop message ends it; the first state arrives without debounce.
        Scripted probe;
        SteadyTimeSource clock;
        auto [tx, rx] = make_channel<MeetingState>();
        auto [stop_tx, stop_rx] = make_channel<Stop>();
        std::thread t([&, tx = std::move(tx), stop_rx = std::move(stop_rx)]() mutable {
            detector_loop(std::move(tx), std::move(stop_rx), config, probe, clock);
        });
        MeetingState first;
        ASSERT_EQ(rx.recv_timeout(testsupport::kHangGuard, first), RecvStatus::Value);
        EXPECT_EQ(first, (MeetingState{true, MeetingSource::Zoom}));
        stop_tx.send(Stop{});
        t.join();
        MeetingState more;
        EXPECT_EQ(rx.recv_timeout(0ms, more), RecvStatus::Disconnected) << "the loop released its sender";
    }
    {  // The stop channel's sender gone ends it.
        Scripted probe;
        SteadyTimeSource clock;
        auto [tx, rx] = make_channel<MeetingState>();
        auto [stop_tx, stop_rx] = make_channel<Stop>();
        std::thread t([&, tx = std::move(tx), stop_rx = std::move(stop_rx)]() mutable {
            detector_loop(std::move(tx), std::move(stop_rx), config, probe, clock);
        });
        MeetingState first;
        ASSERT_EQ(rx.recv_timeout(testsupport::kHangGuard, first), RecvStatus::Value);
        stop_tx.reset();
        t.join();
    }
    {  // The owner's receiver gone ends it at the next send.
        Scripted probe;
        SteadyTimeSource clock;
        auto [tx, rx] = make_channel<MeetingState>();
        auto [stop_tx, stop_rx] = make_channel<Stop>();
        rx.reset();
        std::thread t([&, tx = std::move(tx), stop_rx = std::move(stop_rx)]() mutable {
            detector_loop(std::move(tx), std::move(stop_rx), config, probe, clock);
        });
        t.join();  // returns after its first (failed) send
        EXPECT_EQ(probe.passes.load(), 1);
    }
}

TEST(MeetingChannel, SendRecvAndDisconnect) {
    auto [tx, rx] = make_channel<int>();
    int v = 0;
    EXPECT_EQ(rx.try_recv(v), RecvStatus::Timeout);
    auto tx2 = tx;
    EXPECT_TRUE(tx.send(1));
    EXPECT_TRUE(tx2.send(2));
    tx.reset();
    tx2.reset();
    // Values sent before the senders left are still delivered, then "disconnected".
    EXPECT_EQ(rx.try_recv(v), RecvStatus::Value);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(rx.recv_timeout(1s, v), RecvStatus::Value);
    EXPECT_EQ(v, 2);
    EXPECT_EQ(rx.recv_timeout(1s, v), RecvStatus::Disconnected);

    auto [tx3, rx3] = make_channel<int>();
    rx3.reset();
    EXPECT_FALSE(tx3.send(3));
}
