#pragma once
// The meeting prompt's state transitions, on a state whose lock the caller holds. Each answers
// what to do with the window once the lock is released.
#include <memory>
#include <optional>

#include "meeting-detect/types.hpp"
#include "src/meeting_prompt/state.hpp"

namespace lexora {

struct PromptAction {
    enum class Kind { Nothing, Hide, Show } kind = Kind::Nothing;
    std::optional<MeetingSource> source;  // for Show
    bool operator==(const PromptAction&) const = default;
};

// The detector reported a settled state.
PromptAction apply_detector_event(MeetingPromptState& state, const meeting_detect::MeetingState& event);
// The user dismissed the prompt: true when a shown prompt must be hidden.
bool apply_dismiss(MeetingPromptState& state);
// A recording started: true when a shown prompt must be hidden.
bool apply_recording_start(MeetingPromptState& state);
// A recording ended.
void apply_recording_end(MeetingPromptState& state);
// Detection switched off: clears the sources and `dismissed`, and hands out the running
// watcher's handle (to be stopped by the caller outside the lock).
std::unique_ptr<MeetingDetectorHandle> apply_detection_off(MeetingPromptState& state);

}  // namespace lexora
