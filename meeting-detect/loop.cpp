/*
 * Turns raw detection passes into settled state changes. Each turn decides whether browser windows
 * are worth checking, runs the pass, holds a known Meet meeting through the latch, debounces the
 * outcome and picks the next wait. State carries over between turns, so they must run one after
 * another on the same object. The free functions drive the turns, forward changes to the owner,
 * and use the stop channel's timeout as their sleep.
 */
#include "meeting-detect/loop.hpp"

#include <algorithm>

#include "meeting-detect/linux_probe.hpp"

namespace meeting_detect {

// The members initialise in declaration order, and the short interval relies on the pass interval.
// A poll of 500 ms gives 500 and 150; a poll of 20 ms is raised to 50, and both are 50.
DetectorLoop::DetectorLoop(DetectorConfig config)
    : config_(config),
      pass_interval_(std::max(config.poll_interval, kMinPassInterval)),
      short_interval_(std::min(pass_interval_, kShortIntervalCap)) {}

void DetectorLoop::sent(const MeetingState& state) {
    last_sent_ = state;
    if (state.recording && state.source == MeetingSource::Meet) {
        meet_latch_ = true;
    } else if (!state.recording) {
        meet_latch_ = false;
    }
    // Recording with another source: the latch is kept as it is.
}

DetectorLoop::Turn DetectorLoop::turn(TimeSource& clock, const Pass& pass) {
    Turn out;
    // 1. Choose the pass.
    const bool latched = meet_latch_;
    bool check = false;
    // A latched meeting is not checked by title, so showing another tab does not end it; it lasts
    // while a browser and the microphone stay in use.
    if (latched) {
        check = false;
    } else if (check_soon_) {
        check = true;
        last_browser_check_ = clock.now();
    } else {
        auto now = clock.now();
        if (!last_browser_check_ || now - *last_browser_check_ >= kBrowserCheckEvery) {
            check = true;
            last_browser_check_ = now;
        }
    }
    out.checked_browsers = check;

    // 2. The pass.
    DetectionResult result = pass(check);
    MeetingState observation{result.recording, result.source};
    // Compared before the stored value is overwritten, or a change would never be seen.
    const bool microphone_changed = result.microphone_in_use != microphone_was_in_use_;
    microphone_was_in_use_ = result.microphone_in_use;

    // 3. The Meet latch.
    if (latched && result.microphone_in_use && result.browser_in_use) {
        observation = MeetingState{true, MeetingSource::Meet};
    } else {
        meet_latch_ = false;
    }

    // 4. Debounce.
    const auto now = clock.now();
    // The first observation is sent at once, even when idle, so the owner starts from a known
    // state.
    if (!last_sent_) {
        out.send = observation;
        sent(observation);
    } else if (observation == *last_sent_) {
        // Falling back to the last sent state cancels the pending change, so a short blip is never
        // reported.
        pending_state_.reset();
    } else if (!pending_state_ || !(*pending_state_ == observation)) {
        pending_state_ = observation;
        pending_since_ = now;
    } else {
        // Going idle is judged by the current pass: by default 5 s while something still records,
        // 600 ms once the microphone is free. A start pending at 0 ms, with turns 150 ms apart, is
        // sent at 450 ms, the first turn past 400.
        Duration debounce = pending_state_->recording ? config_.debounce_to_recording
                            : result.microphone_in_use ? config_.debounce_to_idle_in_use
                                                       : config_.debounce_to_idle;
        if (now - pending_since_ >= debounce) {
            MeetingState state = *pending_state_;
            pending_state_.reset();
            out.send = state;
            sent(state);
        }
    }

    // 5-6. The next turn's cadence.
    check_soon_ = pending_state_.has_value() || microphone_changed;
    out.wait = check_soon_ ? short_interval_ : pass_interval_;
    return out;
}

void detector_loop(Sender<MeetingState> events, Receiver<Stop> stop, DetectorConfig config, DetectorProbe& probe,
                   TimeSource& clock, const TurnObserver& on_turn) {
    DetectorLoop loop(config);
    DetectionResult found;
    // Keeps a copy of each pass's result, because the observer is shown it and the turn does not
    // carry it.
    DetectorLoop::Pass pass = [&probe, &found](bool check_browsers) { return found = detect_once(probe, check_browsers); };
    for (;;) {
        DetectorLoop::Turn turn = loop.turn(clock, pass);
        if (on_turn) on_turn(found, turn, loop);
        if (turn.send && !events.send(*turn.send)) break;
        Stop message;
        // Anything but a timeout ends the loop, whether a stop message or a closed channel.
        if (stop.recv_timeout(turn.wait, message) != RecvStatus::Timeout) break;
    }
    events.reset();
    stop.reset();
}

void detector_loop(Sender<MeetingState> events, Receiver<Stop> stop, DetectorConfig config, const TurnObserver& on_turn) {
    LinuxProbe probe;
    SteadyTimeSource clock;
    detector_loop(std::move(events), std::move(stop), config, probe, clock, on_turn);
}

}  // namespace meeting_detect
