/*
 * Folds each buffer's peak into one atomic maximum and reports it at intervals. The buffer_peak
 * overloads supply the values; the capture thread that finds the interval over claims the report,
 * takes the maximum and calls the sink itself.
 */
#include "src/audio/level_meter.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

namespace lexora::audio {

RecordLevelState::RecordLevelState(Sink sink, std::chrono::milliseconds interval)
    : sink_(std::move(sink)),
      interval_ms_(static_cast<std::uint64_t>(interval.count())),
      start_(std::chrono::steady_clock::now()) {}

std::uint64_t RecordLevelState::elapsed_ms() const {
    auto d = std::chrono::steady_clock::now() - start_;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

float RecordLevelState::pending_peak() const { return std::bit_cast<float>(peak_.load()); }

void RecordLevelState::emit_record_level(float value) { emit_record_level_at(value, elapsed_ms()); }

void RecordLevelState::emit_record_level_at(float value, std::uint64_t now_ms) {
    std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
    std::uint32_t current = peak_.load();
    // Bit patterns of non-negative floats order like their values: 0.5 is 0x3F000000, below 1.0 at
    // 0x3F800000. A failed exchange reloads current, so the loop ends once another thread has
    // stored a higher peak.
    while (bits > current && !peak_.compare_exchange_weak(current, bits)) {
    }
    std::uint64_t last = last_emit_ms_.load();
    // A time before the last report counts as 0; the unsigned subtraction would otherwise wrap and
    // report at once.
    std::uint64_t since = now_ms > last ? now_ms - last : 0;
    if (since < interval_ms_) return;
    if (!last_emit_ms_.compare_exchange_strong(last, now_ms)) return;  // another thread reports
    float level = std::bit_cast<float>(peak_.exchange(0));
    level = std::clamp(level, 0.0f, 1.0f);
    // An exception from the sink is dropped, so a failed report does not interrupt the capture.
    if (sink_) {
        try {
            sink_(level);
        } catch (...) {
        }
    }
}

namespace {

template <class T, class Scale>
float peak_of(const T* samples, std::size_t count, Scale scale) {
    float peak = 0.0f;
    for (std::size_t i = 0; i < count; i += 4) {
        float m = std::fabs(scale(samples[i]));
        if (m > peak) peak = m;  // NaN compares false and never replaces the peak
    }
    return std::min(peak, 1.0f);
}

}  // namespace

float buffer_peak(const std::int8_t* s, std::size_t n) {
    // The factor is 1/128: -128 becomes exactly 1.0 and 127 about 0.992.
    return peak_of(s, n, [](std::int8_t v) { return static_cast<float>(v) * 0.0078125f; });
}
float buffer_peak(const std::int16_t* s, std::size_t n) {
    return peak_of(s, n, [](std::int16_t v) { return static_cast<float>(v) * 0.000030517578125f; });
}
float buffer_peak(const std::int32_t* s, std::size_t n) {
    return peak_of(s, n, [](std::int32_t v) { return static_cast<float>(v) * 4.656612873077393e-10f; });
}
float buffer_peak(const float* s, std::size_t n) {
    return peak_of(s, n, [](float v) { return v; });
}

}  // namespace lexora::audio
