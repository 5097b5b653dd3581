/*
 * Polls the streams of a starting recording until they deliver audio, then fixes its time zero and
 * tells the registry, the pages and the caller's `record`, in that order. When a device is still
 * silent by then, await_late_devices goes on from the same time zero. Both loops ask the registry
 * for the phase in each round, which is how a stop on another thread ends them.
 */
#include "src/audio/recording_start.hpp"

#include <algorithm>
#include <thread>

#include "shell/app.hpp"
#include "src/audio/recording_state.hpp"
#include "src/logging.hpp"

namespace lexora::audio {

namespace {

constexpr const char* kTarget = "lexora::cmd::audio";

using TimePoint = std::chrono::steady_clock::time_point;

bool has(const std::optional<TimePoint>& at) { return at.has_value(); }

}  // namespace

std::vector<std::optional<TimePoint>> first_audio_of(const RecordingSession& session) {
    std::vector<std::optional<TimePoint>> first;
    // One entry per slot, in the session's order; a slot without a stream still gets its empty
    // entry, so positions keep matching.
    for (const auto& slot : session.streams) {
        std::lock_guard lock(slot->mutex);
        first.push_back(slot->stream ? slot->stream->first_audio_at() : std::nullopt);
    }
    return first;
}

std::int64_t wall_clock_ms_of(TimePoint at) {
    // The steady clock has no tie to the calendar, so the age is subtracted: 250 ms ago at wall
    // clock 10000 gives 9750.
    auto ago = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - at);
    return wall_clock_ms() - ago.count();
}

namespace {

// Whether the recording `id` is still starting or recording (not stopped).
bool still_running(shell::App& app, const std::string& id) {
    std::optional<RecordingPhase> phase = recording_phase(app, id);
    return phase && *phase != RecordingPhase::Finishing;
}

}  // namespace

std::optional<FirstAudio> await_first_audio(shell::App& app, const std::string& id, const RecordingSession& session,
                                            const std::function<void(const FirstAudio&)>& record) {
    const RecordingTiming& timing = recording_timing();
    const TimePoint asked = std::chrono::steady_clock::now();
    // The sleep is the loop's step, so `continue` sleeps too and the first look comes at once.
    for (;; std::this_thread::sleep_for(timing.first_audio_poll)) {
        if (!still_running(app, id) || app.stopping()) return std::nullopt;
        std::vector<std::optional<TimePoint>> first = first_audio_of(session);
        // all_of is true for an empty list, hence the extra test.
        bool all = !first.empty() && std::all_of(first.begin(), first.end(), has);
        bool any = std::any_of(first.begin(), first.end(), has);
        bool waited = std::chrono::steady_clock::now() - asked >= timing.first_audio_wait;
        // One of two devices delivering is enough only after first_audio_wait; with none, the wait
        // goes on.
        if (!all && !(any && waited)) continue;
        // Empty entries sort last, and the line above guarantees one that is not, so the second
        // dereference is valid.
        TimePoint zero = **std::min_element(first.begin(), first.end(), [](const auto& a, const auto& b) {
            return a && (!b || *a < *b);
        });
        FirstAudio begun{wall_clock_ms_of(zero), capture_starts(first), all};
        // A stop may have come since the check above; then nothing is announced or recorded.
        if (!note_recording_running(app, id, begun.started_at_ms)) return std::nullopt;
        if (!all) LOG_ERROR(kTarget, "A device of the recording has delivered no audio yet; it records without it for now");
        try {
            app.emit(kRecordStartedEvent, shell::json{{"startedAt", begun.started_at_ms}});
        } catch (const std::exception& e) {
            LOG_ERROR(kTarget, "failed to emit {}: {}", kRecordStartedEvent, e.what());
        }
        record(begun);
        return begun;
    }
}

void await_late_devices(shell::App& app, const std::string& id, const RecordingSession& session, std::int64_t started_at_ms,
                        const std::function<void(const FirstAudio&)>& record) {
    while (app.rest(recording_timing().first_audio_poll)) {
        if (!still_running(app, id)) return;
        std::vector<std::optional<TimePoint>> first = first_audio_of(session);
        if (first.empty() || !std::all_of(first.begin(), first.end(), has)) continue;
        record(FirstAudio{started_at_ms, capture_starts(first), true});
        return;
    }
}

}  // namespace lexora::audio
