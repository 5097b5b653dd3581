/*
 * Runs meeting detection on two threads: the detector loop sends settled states through a channel,
 * and the watcher applies each to the shared state and then hides or shows the prompt. The handle
 * kept in MeetingPromptState owns the watcher's stop channel and thread. Stopping runs from the
 * outside in: the handle signals the watcher, which leaves its loop, stops the detector and joins
 * it before ending. The state's lock is held only for the transition itself, not while windows are
 * handled.
 */
#include "src/meeting_prompt/watcher.hpp"

#include <pthread.h>

#include <system_error>

#include "meeting-detect/loop.hpp"
#include "src/logging.hpp"
#include "src/meeting_prompt/settings.hpp"
#include "src/meeting_prompt/timings.hpp"
#include "src/meeting_prompt/transitions.hpp"
#include "src/meeting_prompt/window.hpp"

namespace lexora {

namespace {

constexpr const char* kTarget = "lexora::meeting_prompt";

// Guards g_timings, which is handed out and replaced as a whole copy, so no reader sees a
// half-changed record.
std::mutex g_timings_mutex;
MeetingPromptTimings g_timings;

const char* source_text(const std::optional<MeetingSource>& source) {
    return source ? meeting_detect::source_name(*source).data() : "none";
}

}  // namespace

MeetingPromptTimings meeting_prompt_timings() {
    std::lock_guard lock(g_timings_mutex);
    return g_timings;
}

void set_meeting_prompt_timings(const MeetingPromptTimings& timings) {
    std::lock_guard lock(g_timings_mutex);
    g_timings = timings;
}

// ---- the handle ----

MeetingDetectorHandle::MeetingDetectorHandle(meeting_detect::Sender<meeting_detect::Stop> stop, std::thread thread)
    : stop_(std::move(stop)), thread_(std::move(thread)) {}

// The signal must come first, or the join would wait for a watcher that was never told to stop.
// After an earlier signal and join, both calls do nothing.
MeetingDetectorHandle::~MeetingDetectorHandle() {
    signal();
    join();
}

void MeetingDetectorHandle::signal() {
    if (stop_) stop_.send(meeting_detect::Stop{});
    // With the sender gone, a second signal() sends nothing.
    stop_.reset();
}

void MeetingDetectorHandle::abandon() {
    // A detached thread is no longer joinable, so the destructor's join() returns at once.
    if (thread_.joinable()) thread_.detach();
}

void MeetingDetectorHandle::join() {
    if (!thread_.joinable()) return;
    // A thread that joins itself gets a std::system_error instead of an end, so this case is told
    // apart first.
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();  // released by the watcher itself: it ends on its own
        return;
    }
    thread_.join();
}

void stop_meeting_detector(std::unique_ptr<MeetingDetectorHandle> handle) {
    if (!handle) return;
    handle->signal();
    handle->join();
}

// Meant for the event-loop thread: the watcher may itself be waiting for an answer from the event
// loop, and a join there would hold up both until that wait runs out.
void stop_meeting_detector_later(std::unique_ptr<MeetingDetectorHandle> handle) {
    if (!handle) return;
    handle->signal();
    // Shared, so that the handle outlives a failed thread start. Were it moved into the lambda,
    // the failure would destroy it with the lambda, and its destructor would do the wait here that
    // this function avoids.
    std::shared_ptr<MeetingDetectorHandle> shared(std::move(handle));
    try {
        std::thread([shared]() mutable { shared->join(); }).detach();
    } catch (const std::system_error&) {
        // No thread for the wait: the watcher was told to stop and ends on its own.
        shared->abandon();
    }
}

// ---- start ----

void start_meeting_detector(shell::App& app) {
    auto state = app.try_state<MeetingPromptState>();
    if (!state) throw PromptStateError(kPromptNotInitialized);
    PromptLock lock(*state);
    // The lock is held from this test until the handle is stored below, so two simultaneous starts
    // cannot both launch a watcher.
    if (state->detector) return;
    LOG_DEBUG(kTarget, "starting meeting detector");
    auto [stop_tx, stop_rx] = meeting_detect::make_channel<meeting_detect::Stop>();
    std::thread thread;
    try {
        // `app` is captured by reference and must outlive the watcher. The new thread may run
        // before its handle is stored; its first event then waits for the lock held here.
        thread = std::thread([&app, rx = std::move(stop_rx)]() mutable {
            // Linux allows 15 characters for a thread name; this one has 14.
            pthread_setname_np(pthread_self(), "meeting-prompt");
            run_meeting_prompt_watcher(app, std::move(rx));
        });
    } catch (const std::system_error& e) {
        throw PromptStateError(e.what());
    }
    state->detector = std::make_unique<MeetingDetectorHandle>(std::move(stop_tx), std::move(thread));
}

// ---- the watcher ----

namespace {

std::string state_text(const std::optional<meeting_detect::MeetingState>& state) {
    if (!state) return "none";
    return fmt::format("recording={} source={}", state->recording, source_text(state->source));
}

// What each turn of the detector found and where it stands (at TRACE: a turn every half second).
void log_detection_turn(const meeting_detect::DetectionResult& found, const meeting_detect::DetectorLoop::Turn& turn,
                        const meeting_detect::DetectorLoop& loop) {
    LOG_TRACE(kTarget,
              "meeting detection turn: microphone in use {}, browser in use {}, browsers checked {}, found "
              "recording={} source={}; pending {}; last sent {}",
              found.microphone_in_use, found.browser_in_use, turn.checked_browsers, found.recording,
              source_text(found.source), state_text(loop.pending()), state_text(loop.last_sent()));
}

}  // namespace

void run_show_sequence(shell::App& app, MeetingSource source) {
    // Read again at this point because detection may have been switched off since the event was
    // sent; the window is then left alone.
    if (!is_meeting_detection_enabled(app)) return;
    LOG_DEBUG(kTarget, "showing meeting prompt source={}", meeting_detect::source_name(source));
    try {
        // The window is normally created hidden at start-up; this covers one that is missing by
        // now. It is positioned before it is shown, so it does not appear in an old place and
        // jump, and the source is emitted last. A failure skips the remaining steps, and the
        // watcher goes on.
        if (!app.windows().exists(kMeetingPromptLabel)) create_meeting_prompt_window(app);
        position_meeting_prompt(app, kMeetingPromptLabel, EventLoopAccess::Post);
        show_meeting_prompt(app, kMeetingPromptLabel);
        emit_meeting_prompt_state(app, source);
    } catch (const std::exception& e) {
        LOG_ERROR(kTarget, "could not show meeting prompt: {}", e.what());
    }
}

void run_meeting_prompt_watcher(shell::App& app, meeting_detect::Receiver<meeting_detect::Stop> stop) {
    // Copied once, so changed poll and receive times reach only a watcher started later;
    // ask_event_loop reads its own limit at each call.
    const MeetingPromptTimings timings = meeting_prompt_timings();
    auto [events_tx, events_rx] = meeting_detect::make_channel<meeting_detect::MeetingState>();
    auto [detector_stop_tx, detector_stop_rx] = meeting_detect::make_channel<meeting_detect::Stop>();
    std::thread detector;
    try {
        // The sender moves into the detector's thread, so none is left here to keep the channel
        // open after that thread ends.
        detector = std::thread([tx = std::move(events_tx), rx = std::move(detector_stop_rx),
                                config = timings.detector]() mutable {
            meeting_detect::detector_loop(std::move(tx), std::move(rx), config, log_detection_turn);
        });
    } catch (const std::system_error& e) {
        LOG_ERROR(kTarget, "could not start the meeting detector: {}", e.what());
        return;
    }

    for (;;) {
        meeting_detect::Stop message;
        // Both a stop message and a closed stop channel end the loop. The test comes round after
        // each wait, so with the default 200 ms an idle watcher notices a stop within about that
        // time.
        if (stop.try_recv(message) != meeting_detect::RecvStatus::Timeout) break;
        meeting_detect::MeetingState event;
        auto status = events_rx.recv_timeout(timings.watcher_receive, event);
        if (status == meeting_detect::RecvStatus::Timeout) continue;
        if (status == meeting_detect::RecvStatus::Disconnected) break;
        LOG_DEBUG(kTarget, "meeting detector state changed recording={} source={}", event.recording,
                  source_text(event.source));

        auto state = app.try_state<MeetingPromptState>();
        if (!state) continue;
        PromptAction action;
        try {
            // The lock ends with this block. The show sequence below can wait up to 5000 ms by
            // default for the event loop, and holding the mutex that long would block the other
            // users of the state.
            PromptLock lock(*state);
            action = apply_detector_event(*state, event);
        } catch (const PromptStateError&) {
            continue;
        }
        if (action.kind == PromptAction::Kind::Hide) hide_meeting_prompt(app);
        if (action.kind == PromptAction::Kind::Show && action.source) run_show_sequence(app, *action.source);
    }

    // The detector must be stopped and joined before returning: destroying a std::thread that is
    // still joinable terminates the program.
    detector_stop_tx.send(meeting_detect::Stop{});
    detector_stop_tx.reset();
    if (detector.joinable()) detector.join();
}

}  // namespace lexora
