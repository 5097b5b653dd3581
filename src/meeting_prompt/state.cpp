/*
 * Guards the shared prompt state and keeps the count of running recordings in it. The start or end
 * of a recording takes PromptLock, lets a function of transitions.hpp change the fields, and
 * releases the lock before the window is touched. A missing or poisoned state ends either call
 * quietly.
 */
#include "src/meeting_prompt/state.hpp"

#include <exception>

#include "src/meeting_prompt/transitions.hpp"
#include "src/meeting_prompt/watcher.hpp"

namespace lexora {

// Defined here, where watcher.hpp makes MeetingDetectorHandle complete, as the unique_ptr member
// needs for its destruction.
MeetingPromptState::MeetingPromptState() = default;
MeetingPromptState::~MeetingPromptState() = default;

PromptLock::PromptLock(MeetingPromptState& state)
    : state_(state), lock_(state.mutex), exceptions_at_entry_(std::uncaught_exceptions()) {
    if (state_.poisoned) throw PromptStateError(kPromptPoisoned);
}

PromptLock::~PromptLock() {
    // Counts are compared so that a lock taken while another exception unwinds (1 at entry, 1 at
    // exit) does not poison; the flag is written before lock_ releases the mutex.
    if (std::uncaught_exceptions() > exceptions_at_entry_) state_.poisoned = true;
}

void hide_meeting_prompt(shell::App& app) {
    try {
        app.hide_window("meeting-prompt");  // false when the window does not exist: nothing to do
    } catch (...) {
    }
}

void begin_active_recording(shell::App& app) {
    auto state = app.try_state<MeetingPromptState>();
    if (!state) return;
    bool hide = false;
    try {
        PromptLock lock(*state);
        hide = apply_recording_start(*state);
    } catch (const PromptStateError&) {
        return;
    }
    if (hide) hide_meeting_prompt(app);
}

void end_active_recording(shell::App& app) {
    auto state = app.try_state<MeetingPromptState>();
    if (!state) return;
    try {
        PromptLock lock(*state);
        apply_recording_end(*state);
    } catch (const PromptStateError&) {
    }
}

}  // namespace lexora
