/*
 * Decides, on plain fields and without touching a window, when a detected meeting is offered. An
 * offer needs a known source, no running recording and no earlier dismissal; an event that reports
 * no meeting clears the dismissal. Callers hold the lock during the call and act on the result
 * after releasing it.
 */
#include "src/meeting_prompt/transitions.hpp"

#include <limits>

#include "src/meeting_prompt/watcher.hpp"

namespace lexora {

PromptAction apply_detector_event(MeetingPromptState& state, const meeting_detect::MeetingState& event) {
    std::optional<MeetingSource> previous = state.prompted_source;
    if (event.recording) {
        state.current_source = event.source;
        // A meeting reported during a recording counts as dismissed, so it is not offered once
        // that recording ends; an event with recording false lifts this.
        if (state.active_recordings > 0) state.dismissed = true;
        bool offer = event.source.has_value() && !state.dismissed && state.active_recordings == 0;
        state.prompted_source = offer ? event.source : std::nullopt;
        // With A offered before, another event for A gives Nothing, one for B gives Show with B,
        // and one without a source gives Hide.
        if (state.prompted_source == previous) return {};
        if (!state.prompted_source) return {PromptAction::Kind::Hide, std::nullopt};
        return {PromptAction::Kind::Show, state.prompted_source};
    }
    state.current_source.reset();
    state.prompted_source.reset();
    state.dismissed = false;
    if (previous) return {PromptAction::Kind::Hide, std::nullopt};
    return {};
}

bool apply_dismiss(MeetingPromptState& state) {
    // Without a current meeting the flag stays clear; set here, it would suppress the next
    // meeting.
    if (state.current_source) state.dismissed = true;
    std::optional<MeetingSource> noted = state.prompted_source;
    state.prompted_source.reset();
    return noted.has_value();
}

bool apply_recording_start(MeetingPromptState& state) {
    if (state.active_recordings < std::numeric_limits<std::uint32_t>::max()) ++state.active_recordings;
    if (state.current_source) state.dismissed = true;
    std::optional<MeetingSource> noted = state.prompted_source;
    state.prompted_source.reset();
    return noted.has_value();
}

void apply_recording_end(MeetingPromptState& state) {
    if (state.active_recordings > 0) --state.active_recordings;
}

std::unique_ptr<MeetingDetectorHandle> apply_detection_off(MeetingPromptState& state) {
    state.current_source.reset();
    state.prompted_source.reset();
    state.dismissed = false;
    // The move leaves `detector` null, which lets start_meeting_detector start a new watcher
    // later; active_recordings is kept, since recordings do not depend on detection.
    return std::move(state.detector);
}

}  // namespace lexora
