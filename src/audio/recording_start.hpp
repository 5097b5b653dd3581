#pragma once
// From a recording's start to its first audio. A device may take a while after its stream plays
// before it delivers anything (waking from suspend, filling its first fragment), and devices differ
// in this. Until every device has delivered, the recording shows as starting: its elapsed time
// does not count, so the time the pages show is time the recording holds. Then it records,
// counted from the first audio of any of its captures (the recording's time zero), and the pages
// hear "record_started".
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "src/audio/recording.hpp"

namespace shell {
class App;
}

namespace lexora::audio {

// When the captures' audio began, as the recording's record keeps it.
struct FirstAudio {
    std::int64_t started_at_ms = 0;      // the time zero, wall clock (milliseconds since the epoch)
    std::vector<double> capture_starts;  // seconds after it, per capture (capture_starts())
    bool complete = false;               // every capture has delivered (else the late ones show 0)
};

// The first audio of each of the session's streams, as far as it has arrived; none for a stream
// the finishing step has taken.
std::vector<std::optional<std::chrono::steady_clock::time_point>> first_audio_of(const RecordingSession& session);

// The wall-clock moment (milliseconds since the epoch) of a steady-clock time point in the past.
std::int64_t wall_clock_ms_of(std::chrono::steady_clock::time_point at);

// Waits until the starting recording `id` records (every capture's first audio arrived, or any
// one's after `RecordingTiming::first_audio_wait`): then it is shown as recording from its time
// zero, "record_started" is emitted, `record` is told where the captures begin, and that is
// answered. Nothing when it was stopped first, or when the application goes meanwhile.
std::optional<FirstAudio> await_first_audio(shell::App& app, const std::string& id, const RecordingSession& session,
                                            const std::function<void(const FirstAudio&)>& record);
// A recording that records without a late device's audio: once that has come, `record` is told
// where every capture begins. Returns then, or as soon as the recording is stopped or the
// application goes.
void await_late_devices(shell::App& app, const std::string& id, const RecordingSession& session, std::int64_t started_at_ms,
                        const std::function<void(const FirstAudio&)>& record);

}  // namespace lexora::audio
