// The meeting prompt: state transitions, placement arithmetic, the commands and services on an
// in-process application, and the watcher against the session's PulseAudio server.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <future>
#include <limits>

#include "src/dispatch.hpp"
#include "src/meeting_prompt/commands.hpp"
#include "src/meeting_prompt/settings.hpp"
#include "src/meeting_prompt/state.hpp"
#include "src/meeting_prompt/transitions.hpp"
#include "src/meeting_prompt/watcher.hpp"
#include "src/meeting_prompt/window.hpp"
#include "tests/support/process.hpp"
#include "tests/support/test_app.hpp"

using namespace lexora;
using namespace testsupport;
using meeting_detect::MeetingState;
using namespace std::chrono_literals;

namespace {

constexpr auto Z = MeetingSource::Zoom;
constexpr auto T = MeetingSource::Teams;
constexpr auto M = MeetingSource::Meet;
using Kind = PromptAction::Kind;

// A copy of the four state fields that the transition table checks. The defaulted comparison
// covers all of them at once, so a step that disturbs a field it should leave alone fails as well.
struct Fields {
    std::uint32_t active;
    std::optional<MeetingSource> current, prompted;
    bool dismissed;
    bool operator==(const Fields&) const = default;
};

Fields fields_of(const MeetingPromptState& s) { return {s.active_recordings, s.current_source, s.prompted_source, s.dismissed}; }

// Used in the failure message of run_steps, because the test framework has no readable printer for
// Fields.
std::string describe(const Fields& f) {
    auto src = [](const std::optional<MeetingSource>& s) { return s ? std::string(meeting_detect::source_name(*s)) : "none"; };
    return "active=" + std::to_string(f.active) + " current=" + src(f.current) + " prompted=" + src(f.prompted) +
           " dismissed=" + (f.dismissed ? "true" : "false");
}

// Each value stands for one transition function called in run_steps. Detect and NotRecording both
// go through apply_detector_event and differ only in the event they pass.
enum class Op { Detect, NotRecording, Dismiss, RecordStart, RecordEnd, Off };

// One table row: the operation, its source if it has one, the expected window action, and the
// whole state expected afterwards.
struct Step {
    Op op;
    std::optional<MeetingSource> source;  // for Detect
    Kind action;                          // what the window gets (Hide/Show/Nothing)
    Fields after;
};

// Runs all steps on one state that starts out default-constructed, so each row's expected state is
// also the starting point of the next row. Inserting, removing or reordering a row therefore
// changes what the later rows mean. The checks are non-fatal, so after a first mismatch the
// following steps still run and may fail as a consequence.
void run_steps(const char* name, const std::vector<Step>& steps) {
    MeetingPromptState s;
    int i = 0;
    for (const Step& step : steps) {
        // RecordEnd and Off leave this untouched since their calls report no action here, so rows
        // with those operations have to expect Nothing.
        Kind got = Kind::Nothing;
        std::optional<MeetingSource> shown;
        switch (step.op) {
            case Op::Detect: {
                auto a = apply_detector_event(s, MeetingState{true, step.source});
                got = a.kind;
                shown = a.source;
                break;
            }
            case Op::NotRecording: got = apply_detector_event(s, MeetingState{false, std::nullopt}).kind; break;
            // apply_dismiss and apply_recording_start return true when a shown prompt has to go
            // away. Mapping that to Hide lets the table use one set of actions for all operations.
            case Op::Dismiss: got = apply_dismiss(s) ? Kind::Hide : Kind::Nothing; break;
            case Op::RecordStart: got = apply_recording_start(s) ? Kind::Hide : Kind::Nothing; break;
            case Op::RecordEnd: apply_recording_end(s); break;
            case Op::Off: apply_detection_off(s); break;
        }
        EXPECT_EQ(static_cast<int>(got), static_cast<int>(step.action)) << name << " step " << i;
        // The source carried by the action matters only for Show, where it has to be the one just
        // detected.
        if (step.action == Kind::Show) {
            EXPECT_EQ(shown, step.source) << name << " step " << i;
        }
        EXPECT_EQ(fields_of(s), step.after) << name << " step " << i << ": " << describe(fields_of(s));
        ++i;
    }
}

}  // namespace

// Rows read as operation, source, expected action, then the state as active recordings, current
// source, prompted source and dismissed flag.
TEST(MeetingPromptTransitions, Table) {
    const auto none = std::nullopt;
    run_steps("offered, then ends", {
        {Op::NotRecording, none, Kind::Nothing, {0, none, none, false}},
        {Op::Detect, Z, Kind::Show, {0, Z, Z, false}},
        {Op::Detect, Z, Kind::Nothing, {0, Z, Z, false}},  // the same source again changes nothing
        {Op::Detect, T, Kind::Show, {0, T, T, false}},     // the prompt follows another service
        {Op::NotRecording, none, Kind::Hide, {0, none, none, false}},
    });
    // Dismissing clears the prompted source but keeps the current one, so the later switch to
    // Teams still updates current while prompted stays empty. When the meeting ends nothing is on
    // screen, so the action is Nothing and not Hide. The end of the meeting also clears the
    // dismissed flag, which is what lets the last row show the prompt again.
    run_steps("dismissed stays dismissed for the episode", {
        {Op::Detect, Z, Kind::Show, {0, Z, Z, false}},
        {Op::Dismiss, none, Kind::Hide, {0, Z, none, true}},
        {Op::Detect, T, Kind::Nothing, {0, T, none, true}},  // a switch is not offered either
        {Op::Dismiss, none, Kind::Nothing, {0, T, none, true}},
        {Op::NotRecording, none, Kind::Nothing, {0, none, none, false}},
        {Op::Detect, Z, Kind::Show, {0, Z, Z, false}},  // a new episode is offered again
    });
    // Starting a recording during a meeting acts like a dismissal: active goes from 0 to 1,
    // prompted is cleared and dismissed is set. Ending it takes active back to 0 but leaves
    // dismissed set, and only the end of the meeting clears that.
    run_steps("recording starts while the prompt is shown", {
        {Op::Detect, M, Kind::Show, {0, M, M, false}},
        {Op::RecordStart, none, Kind::Hide, {1, M, none, true}},
        {Op::RecordEnd, none, Kind::Nothing, {0, M, none, true}},
        {Op::Detect, Z, Kind::Nothing, {0, Z, none, true}},  // not offered again in this meeting
        {Op::NotRecording, none, Kind::Nothing, {0, none, none, false}},
    });
    // With no current meeting the recording start leaves dismissed false. It is the first
    // detection that finds active at 1 and sets the flag itself, and the flag then outlasts the
    // recording.
    run_steps("meeting begins during a recording", {
        {Op::RecordStart, none, Kind::Nothing, {1, none, none, false}},
        {Op::Detect, T, Kind::Nothing, {1, T, none, true}},
        {Op::RecordEnd, none, Kind::Nothing, {0, T, none, true}},
        {Op::Detect, Z, Kind::Nothing, {0, Z, none, true}},
    });
    // A dismissal with no current meeting must not set the flag, or the next meeting would begin
    // as already dismissed.
    run_steps("dismiss without a meeting", {
        {Op::Dismiss, none, Kind::Nothing, {0, none, none, false}},
        {Op::RecordEnd, none, Kind::Nothing, {0, none, none, false}},  // never below 0
    });
    // Off resets current, prompted and dismissed, but the count belongs to recordings that are
    // still running. If it were reset too, the Zoom detection after switching back on would show a
    // prompt in the middle of a recording.
    run_steps("switching off keeps the recording count", {
        {Op::RecordStart, none, Kind::Nothing, {1, none, none, false}},
        {Op::Detect, Z, Kind::Nothing, {1, Z, none, true}},
        {Op::Off, none, Kind::Nothing, {1, none, none, false}},
        {Op::Detect, Z, Kind::Nothing, {1, Z, none, true}},  // still suppressed after switching on
        {Op::RecordEnd, none, Kind::Nothing, {0, Z, none, true}},
    });
}

// Unsigned addition would wrap from the maximum to 0, which would make running recordings look
// like none at all.
TEST(MeetingPromptTransitions, RecordingCountSaturates) {
    MeetingPromptState s;
    s.active_recordings = std::numeric_limits<std::uint32_t>::max();
    apply_recording_start(s);
    EXPECT_EQ(s.active_recordings, std::numeric_limits<std::uint32_t>::max());
}

// The expected x is the monitor's right edge minus 324 times its scale, and y is its top edge plus
// 20 times the scale. The 324 is the window width of 304 plus a margin of 20. For "hidpi" that
// gives 3840 - 648 = 3192 and 0 + 40 = 40. The monitor's origin counts too, so monitors left of or
// above the origin give negative results.
TEST(MeetingPromptPlacement, Arithmetic) {
    struct Case {
        shell::Monitor m;
        int x, y;
    } cases[] = {
        {{"secondary", 1920, 0, 2560, 1440, 1.5}, 3994, 30},  // 1920 + 2560 - 486, 30
        {{"primary", 0, 0, 1920, 1080, 1.0}, 1596, 20},
        {{"hidpi", 0, 0, 3840, 2160, 2.0}, 3192, 40},
        {{"left", -1280, -200, 1280, 1024, 1.25}, -405, -175},  // -1280+1280-405, -200+25
        {{"odd", 0, 0, 1000, 800, 1.0625}, 656, 21},            // 1000-344.25 = 655.75; 21.25
        {{"half", 0, 0, 1000, 800, 1.125}, 636, 23},            // 1000-364.5 = 635.5 -> 636; 22.5 -> 23
        {{"neg half", -1000, -100, 100, 800, 1.125}, -1265, -78},  // -1264.5 -> -1265; -77.5 -> -78
    };
    for (auto& c : cases) {
        auto [x, y] = prompt_position_on(c.m);
        EXPECT_EQ(x, c.x) << c.m.name;
        EXPECT_EQ(y, c.y) << c.m.name;
    }
    // Converting NaN or an out-of-range double straight to int is undefined in C++, so the
    // function has to handle these first: NaN becomes 0, and values too large or too small stop at
    // the limits of int.
    EXPECT_EQ(to_physical_coordinate(std::nan("")), 0);
    EXPECT_EQ(to_physical_coordinate(1e12), std::numeric_limits<int>::max());
    EXPECT_EQ(to_physical_coordinate(-1e12), std::numeric_limits<int>::min());
    EXPECT_EQ(to_physical_coordinate(-std::numeric_limits<double>::infinity()), std::numeric_limits<int>::min());
    // Halves go away from zero in both directions. Rounding to even would give 2 and -2 here, and
    // rounding up would give -2 for the negative case.
    EXPECT_EQ(to_physical_coordinate(2.5), 3);
    EXPECT_EQ(to_physical_coordinate(-2.5), -3);

    // The monitors touch at x = 1920, and the second one is the primary, so a fallback to the
    // primary can be told apart from a fallback to the first entry.
    std::vector<shell::Monitor> monitors = {{"a", 0, 0, 1920, 1080, 1.0, false}, {"b", 1920, 0, 2560, 1440, 1.5, true}};
    EXPECT_EQ(monitor_for_point(monitors, std::pair{2000, 10})->name, "b");
    // Right and bottom edges are exclusive: 1919 is the last column of "a" and 1920 already
    // belongs to "b", so a point on the seam matches exactly one monitor.
    EXPECT_EQ(monitor_for_point(monitors, std::pair{1919, 1079})->name, "a");
    EXPECT_EQ(monitor_for_point(monitors, std::pair{1920, 0})->name, "b");
    EXPECT_EQ(monitor_for_point(monitors, std::pair{-5, 10})->name, "b");  // outside all: the primary, not the first
    EXPECT_EQ(monitor_for_point(monitors, std::nullopt)->name, "b");       // no pointer: the primary
    monitors[1].primary = false;
    EXPECT_FALSE(monitor_for_point(monitors, std::pair{-5, 10}));  // no primary: the caller falls back
    // A point inside a monitor is matched even when no monitor is marked primary.
    EXPECT_EQ(monitor_for_point(monitors, std::pair{0, 0})->name, "a");
    EXPECT_FALSE(monitor_for_point({}, std::pair{0, 0}));
}

// ---- commands and services on an in-process application ----

namespace {

// What a command replied: the result when ok is true, otherwise the error value.
struct Answer {
    bool ok;
    json value;
};

// Runs a command from the table directly, as if the named window had invoked it. The reply
// callback refers to the local answer, so this works only for commands that respond before
// run_command returns. A name that is not in the table leaves the initial answer of false and
// null.
Answer call(shell::App& app, const std::string& cmd, json args = json::object(), const std::string& window = "main") {
    Answer answer{false, nullptr};
    shell::Invocation inv;
    inv.window = window;
    inv.cmd = cmd;
    inv.args = std::move(args);
    inv.respond = [&](bool ok, json value) { answer = {ok, std::move(value)}; };
    for (auto& entry : command_table())
        if (cmd == entry.name) run_command(app, entry, inv);
    return answer;
}

// An application with a config directory and a "main" window, which is the window that call()
// names by default. The prompt runtime is not started here, so each test decides whether and how
// that happens.
struct PromptApp : TestApp {
    PromptApp() {
        std::filesystem::create_directories(app->paths().config);
        shell::WindowOptions main;
        main.label = "main";
        app->create_window(main);
    }
    std::shared_ptr<MeetingPromptState> state() { return app->try_state<MeetingPromptState>(); }
    std::optional<shell::WindowInfo> prompt() { return app->windows().get(kMeetingPromptLabel); }
    // Payloads of the prompt events emitted so far, in the order the frontend recorded them. Other
    // events are filtered out by name.
    std::vector<json> prompt_events() {
        std::vector<json> out;
        for (auto& d : frontend->events())
            if (d.message["event"] == kMeetingPromptEvent) out.push_back(d.message["payload"]);
        return out;
    }
    // Reads the file again on each call, so the tests check what was really written and not a
    // value held in memory.
    json config_file() {
        std::ifstream in(app->paths().config / "app_config.json");
        return json::parse(in);
    }
};

// Kept as json so that it compares directly with the value of an Answer.
const json kNotInitialized = "meeting prompt runtime is not initialized";

}  // namespace

TEST(MeetingPromptCommands, BeforeStartUp) {
    PromptApp t;
    shell::App& app = *t.app;
    EXPECT_EQ(call(app, "get_meeting_prompt_state").value, kNotInitialized);
    EXPECT_EQ(call(app, "dismiss_meeting_prompt").value, kNotInitialized);
    EXPECT_EQ(call(app, "meeting_prompt_ready", {}, "main").value, kNotInitialized);
    // Unlike the three commands above, the switch works without the runtime: the flag is saved and
    // the answer is a plain success.
    Answer off = call(app, "set_meeting_detection_enabled", {{"enabled", false}});
    EXPECT_TRUE(off.ok);
    EXPECT_EQ(off.value, nullptr);
    // The setting is stored under one flat key that contains a dot, not as a nested object.
    EXPECT_EQ(t.config_file()["recording.meetingDetectionEnabled"], false);
    EXPECT_EQ(call(app, "get_meeting_detection_enabled").value, false);
    // The recording hooks and hiding treat a missing state or window as nothing to do.
    begin_active_recording(app);
    end_active_recording(app);
    hide_meeting_prompt(app);
    // A bad argument is refused before anything is saved.
    Answer bad = call(app, "set_meeting_detection_enabled", {{"enabled", "yes"}});
    EXPECT_FALSE(bad.ok);
    EXPECT_NE(bad.value.get<std::string>().find("invalid args `enabled`"), std::string::npos) << bad.value;
    // The file still holds the false saved earlier, so the refused call left it alone.
    EXPECT_EQ(t.config_file()["recording.meetingDetectionEnabled"], false);
}

TEST(MeetingPromptCommands, StartUpCreatesTheHiddenWindowWithItsFlags) {
    PromptApp t;
    init_meeting_prompt(*t.app);
    ASSERT_TRUE(t.state());
    EXPECT_FALSE(t.state()->detector) << "detection is off by default";
    auto w = t.prompt();
    ASSERT_TRUE(w);
    EXPECT_FALSE(w->visible);
    EXPECT_EQ(w->options.url, "index.html?window=meeting-prompt");
    EXPECT_EQ(w->options.width, 304);
    EXPECT_EQ(w->options.height, 152);
    EXPECT_FALSE(w->options.focusable);
    EXPECT_TRUE(w->options.always_on_top);
    EXPECT_TRUE(w->options.visible_on_all_workspaces);
    EXPECT_TRUE(w->options.skip_taskbar);
    EXPECT_TRUE(w->options.transparent);
    EXPECT_FALSE(w->options.decorations);
    EXPECT_FALSE(w->options.resizable);
    EXPECT_FALSE(w->options.shadow);
    // A second start-up step keeps the managed state and the window.
    auto before = t.state();
    init_meeting_prompt(*t.app);
    // Comparing the pointers shows that it is the same object. A replacement would lose the
    // recording count and any running detector.
    EXPECT_EQ(t.state(), before);
}

TEST(MeetingPromptCommands, ReadyPlacesShowsAndRepeatsTheState) {
    PromptApp t;
    shell::App& app = *t.app;
    init_meeting_prompt(app);
    // Nothing prompted: the calling window is hidden and nothing is emitted.
    app.show_window(kMeetingPromptLabel);
    EXPECT_EQ(call(app, "meeting_prompt_ready", {}, kMeetingPromptLabel).value, nullptr);
    // The window was made visible just before the call, so being hidden now is the command's doing
    // and not its initial state.
    EXPECT_FALSE(t.prompt()->visible);
    EXPECT_TRUE(t.prompt_events().empty());
    EXPECT_EQ(call(app, "get_meeting_prompt_state").value, nullptr);

    {
        // Changes the state without a watcher or a window action. The inner scope releases the
        // lock before the next command, which needs it too.
        PromptLock lock(*t.state());
        apply_detector_event(*t.state(), MeetingState{true, MeetingSource::Teams});
    }
    EXPECT_EQ(call(app, "get_meeting_prompt_state").value, (json{{"source", "teams"}}));
    Answer ready = call(app, "meeting_prompt_ready", {}, kMeetingPromptLabel);
    EXPECT_TRUE(ready.ok) << ready.value;
    auto w = t.prompt();
    EXPECT_TRUE(w->visible);
    // The same result as the "primary" placement case: 1920 - 324 = 1596.
    EXPECT_EQ(std::pair(w->x, w->y), std::pair(1596, 20));  // no pointer: the primary monitor's top right
    ASSERT_EQ(t.prompt_events().size(), 1u);
    EXPECT_EQ(t.prompt_events()[0], (json{{"source", "teams"}}));
    EXPECT_EQ(t.prompt_events()[0].dump(), R"({"source":"teams"})");

    // Only a window may call it.
    EXPECT_EQ(call(app, "meeting_prompt_ready", {}, "no-such-window").value, "current webview is not a WebviewWindow");

    // Dismissing hides and clears; with no current meeting nothing is marked.
    EXPECT_EQ(call(app, "dismiss_meeting_prompt").value, nullptr);
    EXPECT_FALSE(t.prompt()->visible);
    // The Teams meeting is still current, so this dismissal is remembered until the meeting ends.
    EXPECT_TRUE(t.state()->dismissed);
    EXPECT_EQ(call(app, "get_meeting_prompt_state").value, nullptr);
    {
        PromptLock lock(*t.state());
        // Ending the meeting resets the dismissed flag, so the next dismissal can be seen to leave
        // it false.
        apply_detector_event(*t.state(), MeetingState{false, std::nullopt});
    }
    EXPECT_EQ(call(app, "dismiss_meeting_prompt").value, nullptr);
    EXPECT_FALSE(t.state()->dismissed);
}

TEST(MeetingPromptCommands, ShowSequenceAndRecordingHooks) {
    PromptApp t;
    shell::App& app = *t.app;
    // The state is registered by hand instead of through init_meeting_prompt, so no prompt window
    // exists yet and the show sequence has to create it.
    app.manage(std::make_shared<MeetingPromptState>());
    // Detection off: the show sequence stops at its first step.
    run_show_sequence(app, MeetingSource::Zoom);
    EXPECT_FALSE(t.prompt());
    // On: the missing window is created, placed and shown, and the state is announced.
    save_meeting_detection_enabled(app, true);
    run_show_sequence(app, MeetingSource::Zoom);
    ASSERT_TRUE(t.prompt());
    EXPECT_TRUE(t.prompt()->visible);
    EXPECT_EQ(std::pair(t.prompt()->x, t.prompt()->y), std::pair(1596, 20));
    ASSERT_EQ(t.prompt_events().size(), 1u);
    // The state has no prompted source at this point, so the payload comes from the source given
    // to run_show_sequence.
    EXPECT_EQ(t.prompt_events()[0], (json{{"source", "zoom"}}));

    {
        PromptLock lock(*t.state());
        // Puts the state where a detection would have left it. Without a current source the
        // recording start would not set dismissed, and without a prompted one there would be
        // nothing to hide.
        t.state()->current_source = MeetingSource::Zoom;
        t.state()->prompted_source = MeetingSource::Zoom;
    }
    begin_active_recording(app);
    EXPECT_FALSE(t.prompt()->visible);
    EXPECT_EQ(t.state()->active_recordings, 1u);
    EXPECT_TRUE(t.state()->dismissed);
    EXPECT_FALSE(t.state()->prompted_source);
    end_active_recording(app);
    // The second call has no recording left to end, and the count has to stay at 0 instead of
    // wrapping round to the largest value.
    end_active_recording(app);
    EXPECT_EQ(t.state()->active_recordings, 0u);
}

TEST(MeetingPromptCommands, PoisonedLockIsReportedOrSkipped) {
    PromptApp t;
    shell::App& app = *t.app;
    init_meeting_prompt(app);
    // A holder that fails while holding the lock poisons it.
    try {
        PromptLock lock(*t.state());
        // The lock's destructor runs while the exception unwinds the scope, and that is when the
        // state gets marked as poisoned.
        throw std::runtime_error("boom");
    } catch (const std::runtime_error&) {
    }
    ASSERT_TRUE(t.state()->poisoned);
    const json poisoned = "poisoned lock: another task failed inside";
    EXPECT_EQ(call(app, "get_meeting_prompt_state").value, poisoned);
    EXPECT_EQ(call(app, "dismiss_meeting_prompt").value, poisoned);
    EXPECT_EQ(call(app, "meeting_prompt_ready", {}, kMeetingPromptLabel).value, poisoned);
    EXPECT_EQ(call(app, "set_meeting_detection_enabled", {{"enabled", false}}).value, poisoned);
    EXPECT_EQ(call(app, "set_meeting_detection_enabled", {{"enabled", true}}).value, poisoned);
    // The second call failed on the lock, yet its true is in the file: saving comes before the
    // step that needs the lock, so an error answer does not mean that the setting is unchanged.
    EXPECT_EQ(t.config_file()["recording.meetingDetectionEnabled"], true) << "the flag is saved first";
    // The hook has no way to report an error to its caller, so with a poisoned lock it leaves the
    // count unchanged.
    begin_active_recording(app);  // skipped
    EXPECT_EQ(t.state()->active_recordings, 0u);
}

TEST(MeetingPromptCommands, SwitchingOffNeverWaitsForTheWatcher) {
    // A watcher that only ends when the test lets it: switching off must answer first.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    auto [stop_tx, stop_rx] = meeting_detect::make_channel<meeting_detect::Stop>();
    std::atomic<bool> stop_seen{false};
    std::thread watcher([&, rx = std::move(stop_rx)]() mutable {
        meeting_detect::Stop s;
        // Leaves the loop on any status other than Timeout, so a stop message and a closed channel
        // both count as being told to stop.
        while (rx.recv_timeout(10ms, s) == meeting_detect::RecvStatus::Timeout) {
        }
        // Set before the wait below, so the test can see that the signal arrived while this thread
        // is still held back.
        stop_seen = true;
        released.wait();
    });
    // The handle takes over both the sending end and the thread, as the real detector's handle
    // does.
    auto handle = std::make_unique<MeetingDetectorHandle>(std::move(stop_tx), std::move(watcher));
    // Runs on a thread of its own, so a stop that blocks shows up as a timeout below and does not
    // hang the test.
    auto done = std::async(std::launch::async, [&] { stop_meeting_detector_later(std::move(handle)); });
    // The watcher ends only once released, after this: a stop that waited for it never answers.
    bool answered = done.wait_for(kHangGuard) == std::future_status::ready;
    // Non-fatal on purpose: returning here would skip the release and leave the watcher thread
    // waiting.
    EXPECT_TRUE(answered) << "the stop waited for the watcher";
    EXPECT_TRUE(eventually([&] { return stop_seen.load(); })) << "the watcher was told to stop";
    // Has to come before the final wait. If the stop did wait for the watcher, waiting for it
    // first would never finish.
    release.set_value();
    done.wait();
}

// ---- the watcher against the session's sound server ----

namespace {

// Threads of this process that the meeting watcher runs (its own, and the detector it starts,
// which takes the name over).
std::size_t watcher_threads() {
    std::size_t count = 0;
    for (auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        // A thread may end between being listed and being read. The read then fails and the thread
        // is not counted.
        if (std::getline(comm, name) && name == "meeting-prompt") ++count;
    }
    return count;
}

// The variable alone does not prove that a server is running, so pactl also has to reach it.
bool have_sound_server() {
    return std::getenv("PULSE_SERVER") && run_process({"pactl", "info"}).status == 0;
}

}  // namespace

TEST(MeetingPromptWatcher, ZoomRecordingShowsThePromptUntilItEnds) {
    if (!have_sound_server()) GTEST_SKIP() << "no PulseAudio server (run under scripts/with-session)";
    PromptApp t;
    shell::App& app = *t.app;
    init_meeting_prompt(app);
    ASSERT_TRUE(call(app, "set_meeting_detection_enabled", {{"enabled", true}}).ok);
    // Kept only to compare addresses: enabling detection a second time must keep the running
    // watcher and not start another.
    auto* handle = t.state()->detector.get();
    ASSERT_TRUE(handle);
    ASSERT_TRUE(call(app, "set_meeting_detection_enabled", {{"enabled", true}}).ok);
    EXPECT_EQ(t.state()->detector.get(), handle) << "one watcher";

    TempDir logs;
    {
        // A real recording client whose properties make it look like Zoom. It runs until the end
        // of this scope, which stands for the end of the meeting.
        Child zoom({"pacat", "--record", "-d", "microphone", "--property=application.name=ZOOM VoiceEngine",
                    "--property=application.process.binary=zoom", "/dev/null"},
                   {}, logs.path);
        ASSERT_TRUE(eventually([&] { return t.prompt()->visible; })) << zoom.stderr_text();
        EXPECT_EQ(call(app, "get_meeting_prompt_state").value, (json{{"source", "zoom"}}));
        ASSERT_FALSE(t.prompt_events().empty());
        // Looks at the newest event only, since the number of events emitted by now is not fixed.
        EXPECT_EQ(t.prompt_events().back(), (json{{"source", "zoom"}}));
    }  // the recording client ends
    // The watcher notices the end of the recording in its own time, so this has to be polled.
    EXPECT_TRUE(eventually([&] { return !t.prompt()->visible; }));
    EXPECT_EQ(call(app, "get_meeting_prompt_state").value, nullptr);

    // Switching off answers at once and the watcher goes away.
    ASSERT_TRUE(call(app, "set_meeting_detection_enabled", {{"enabled", false}}).ok);
    EXPECT_FALSE(t.state()->detector);
    {
        Child zoom({"pacat", "--record", "-d", "microphone", "--property=application.process.binary=zoom", "/dev/null"},
                   {}, logs.path);
        // Once the recording client is in the sound server's list and the watcher's threads (the
        // only ones that show the prompt) have ended, nothing is left that could show it.
        EXPECT_TRUE(eventually([] { return sound_server_recordings() >= 1; })) << zoom.stderr_text();
        // This wait is needed because switching off does not wait for the watcher: its threads may
        // still be running when the command has answered.
        EXPECT_TRUE(eventually([] { return watcher_threads() == 0; })) << watcher_threads() << " watcher threads";
        EXPECT_FALSE(t.prompt()->visible) << "no prompt while detection is off";
    }
}
