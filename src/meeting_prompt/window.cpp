/*
 * Creates, places and shows the prompt window and tells the front end which source it offers.
 * Placement gathers the pointer and monitors on the event loop, picks a monitor, and computes the
 * corner in physical pixels with functions that need no window system. The window has to exist
 * before it is positioned or shown, since both report an unknown label as PromptStateError.
 */
#include "src/meeting_prompt/window.hpp"

#include <chrono>
#include <cmath>
#include <future>
#include <limits>
#include <memory>

#include "src/meeting_prompt/timings.hpp"

namespace lexora {

shell::WindowOptions meeting_prompt_window_options() {
    shell::WindowOptions o;
    o.label = kMeetingPromptLabel;
    o.url = "index.html?window=meeting-prompt";
    o.title = "Lexora AI";
    o.width = kPromptWidth;
    o.height = kPromptHeight;
    // Created hidden, so that it can be positioned before run_show_sequence makes it visible.
    o.visible = false;
    o.resizable = false;
    o.decorations = false;
    o.transparent = true;
    o.always_on_top = true;
    // Keeps keyboard focus in the window the user is working in when the prompt appears.
    o.focusable = false;
    o.visible_on_all_workspaces = true;
    o.skip_taskbar = true;
    o.shadow = false;
    return o;
}

void create_meeting_prompt_window(shell::App& app) {
    try {
        app.create_window(meeting_prompt_window_options());
    } catch (const std::exception& e) {
        throw PromptStateError(e.what());
    }
}

void ensure_meeting_prompt_window(shell::App& app) {
    // Makes repeated calls harmless: an existing window is left as it is.
    if (app.windows().exists(kMeetingPromptLabel)) return;
    try {
        app.create_window(meeting_prompt_window_options());
    } catch (const std::exception& e) {
        // Created meanwhile by another thread: it exists, which is all that is asked.
        if (app.windows().exists(kMeetingPromptLabel)) return;
        throw PromptStateError(e.what());
    }
}

int to_physical_coordinate(double value) {
    // NaN fails both range tests below and would reach the cast, so it is answered first.
    if (std::isnan(value)) return 0;
    double r = std::round(value);  // halves away from zero
    // Converting a double outside int's range is undefined, so the limits are applied before the
    // cast; infinities end here too.
    if (r <= static_cast<double>(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    if (r >= static_cast<double>(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    return static_cast<int>(r);
}

// The prompt's size and margin are logical and are scaled to the monitor's physical pixels. For a
// monitor at (1920, 0), 2560 wide with scale 1.5, x = 1920 + 2560 - (304 + 20) * 1.5 = 3994 and y
// = 20 * 1.5 = 30.
std::pair<int, int> prompt_position_on(const shell::Monitor& m) {
    double f = m.scale_factor;
    double x = static_cast<double>(m.x) + static_cast<double>(m.width) - (kPromptWidth + kPromptMargin) * f;
    double y = static_cast<double>(m.y) + kPromptMargin * f;
    return {to_physical_coordinate(x), to_physical_coordinate(y)};
}

std::optional<shell::Monitor> monitor_for_point(const std::vector<shell::Monitor>& monitors,
                                                const std::optional<std::pair<int, int>>& point) {
    if (point) {
        auto [px, py] = *point;
        for (const auto& m : monitors) {
            // Widened to long long so that x + width cannot overflow an int. The right and bottom
            // edges are exclusive: with monitors at 0 and 1920, each 1920 wide, a pointer at x =
            // 1920 belongs to the second alone.
            long long x = m.x, y = m.y;
            if (px >= x && px < x + m.width && py >= y && py < y + m.height) return m;
        }
    }
    // Reached without a pointer position, or with one that lies on none of the monitors.
    for (const auto& m : monitors)
        if (m.primary) return m;
    return std::nullopt;
}

namespace {

// Runs `fn` on the event loop and waits for its answer (bounded, so a stopped loop cannot hold
// the caller forever).
template <class T>
T ask_event_loop(shell::App& app, std::function<T()> fn) {
    // Shared with the posted task, which may still run after the caller has given up waiting; it
    // then fills a promise that nobody reads.
    auto promise = std::make_shared<std::promise<T>>();
    std::future<T> answer = promise->get_future();
    app.run_on_main([promise, fn = std::move(fn)] {
        try {
            promise->set_value(fn());
        } catch (...) {
            // Carries a failure of `fn` to the waiting thread, where answer.get() throws it again.
            promise->set_exception(std::current_exception());
        }
    });
    if (answer.wait_for(meeting_prompt_timings().event_loop_answer) != std::future_status::ready)
        throw PromptStateError("the event loop did not answer");
    return answer.get();
}

struct ScreenFacts {
    std::optional<std::pair<int, int>> cursor;
    std::vector<shell::Monitor> monitors;
};

}  // namespace

void position_meeting_prompt(shell::App& app, const std::string& label, EventLoopAccess access) {
    std::function<ScreenFacts()> query = [&app] {
        ScreenFacts facts;
        // A front end without a pointer (the browser front end) gives no position: the primary
        // monitor is used then.
        facts.cursor = app.frontend().cursor_position();
        facts.monitors = app.frontend().monitors();
        return facts;
    };
    // Post blocks the calling thread until the event loop has run the query, for at most
    // event_loop_answer; Direct runs it on the spot.
    ScreenFacts facts = access == EventLoopAccess::Direct ? query() : ask_event_loop(app, query);
    if (auto monitor = monitor_for_point(facts.monitors, facts.cursor)) {
        auto [x, y] = prompt_position_on(*monitor);
        if (!app.set_window_position(label, x, y)) throw PromptStateError("window `" + label + "` not found");
        return;
    }
    // No monitor at all: next to the main window, when there is one.
    auto main = app.windows().get("main");
    // With neither a monitor nor a main window, the prompt keeps its position and this is no
    // failure. A main window at (100, 50) puts the prompt at (120, 70).
    if (!main) return;
    if (!app.set_window_position(label, main->x + kMainWindowOffset, main->y + kMainWindowOffset))
        throw PromptStateError("window `" + label + "` not found");
}

void show_meeting_prompt(shell::App& app, const std::string& label) {
    if (!app.show_window(label)) throw PromptStateError("window `" + label + "` not found");
}

shell::json meeting_prompt_payload(MeetingSource source) {
    return shell::json{{"source", std::string(meeting_detect::source_name(source))}};
}

void emit_meeting_prompt_state(shell::App& app, MeetingSource source) {
    try {
        app.emit(kMeetingPromptEvent, meeting_prompt_payload(source));
    } catch (const std::exception& e) {
        throw PromptStateError(e.what());
    }
}

std::optional<MeetingSource> prompted_meeting_source(shell::App& app) {
    auto state = app.try_state<MeetingPromptState>();
    if (!state) throw PromptStateError(kPromptNotInitialized);
    PromptLock lock(*state);
    // The copy is made before the lock is released, so the caller's value is unaffected by later
    // changes.
    return state->prompted_source;
}

}  // namespace lexora
