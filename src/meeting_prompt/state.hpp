#pragma once
// The application-wide meeting prompt state: what the detector last reported, what the prompt
// offers, whether the current meeting was dismissed, how many recordings run, and the running
// watcher. One per application, held by the shell as managed state.
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

#include "meeting-detect/types.hpp"
#include "shell/app.hpp"

namespace lexora {

using meeting_detect::MeetingSource;

// Stop channel + join handle of a running watcher thread. Releasing it stops the watcher and
// waits for its end (see MeetingDetectorHandle::stop and detach_stop in watcher.hpp).
class MeetingDetectorHandle;

struct MeetingPromptState {
    // Guards every field below. A holder that throws while holding it leaves the state
    // poisoned (see with_meeting_prompt_state).
    std::mutex mutex;
    bool poisoned = false;

    std::unique_ptr<MeetingDetectorHandle> detector;   // present while a watcher runs
    std::uint32_t active_recordings = 0;              // saturating; never below 0
    std::optional<MeetingSource> current_source;       // what the detector last reported
    std::optional<MeetingSource> prompted_source;      // what the prompt offers now
    bool dismissed = false;                           // the current meeting is not offered again

    MeetingPromptState();
    ~MeetingPromptState();
};

// Holds the state's lock. Throws PromptStateError(kPromptPoisoned) when an earlier holder failed
// while holding it; a holder that leaves by an exception poisons it.
class PromptLock {
public:
    explicit PromptLock(MeetingPromptState& state);
    ~PromptLock();
    PromptLock(const PromptLock&) = delete;
    PromptLock& operator=(const PromptLock&) = delete;

private:
    MeetingPromptState& state_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_entry_;
};

// A failure of the meeting prompt services, answered with exactly its text.
struct PromptStateError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Error texts of the state.
inline constexpr const char* kPromptNotInitialized = "meeting prompt runtime is not initialized";
inline constexpr const char* kPromptPoisoned = "poisoned lock: another task failed inside";

// A recording's capture runs (all streams started and its stop listener registered): counts it,
// marks a current meeting as dismissed and hides a shown prompt. Without a managed state or with a
// poisoned lock nothing happens. Any thread.
void begin_active_recording(shell::App& app);
// A recording has finished (after "record_finish"/"record_error" was emitted): uncounts it.
// Without a managed state or with a poisoned lock nothing happens. Any thread.
void end_active_recording(shell::App& app);
// Hides the window "meeting-prompt" when it exists; failures are ignored. Any thread.
void hide_meeting_prompt(shell::App& app);

}  // namespace lexora
