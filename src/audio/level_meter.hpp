#pragma once
// The live recording level: the highest sample magnitude of any of a recording's streams since the
// previous report, reported at most once per interval from whichever capture thread first sees the
// interval pass. Lock-free: capture threads only use atomic read-modify-write operations.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>

namespace lexora::audio {

inline constexpr std::chrono::milliseconds kLevelInterval{100};

class RecordLevelState {
public:
    using Sink = std::function<void(float level)>;
    RecordLevelState(Sink sink, std::chrono::milliseconds interval = kLevelInterval);

    // Raises the peak to `value` and reports when the interval has passed.
    void emit_record_level(float value);
    // The same with the time since creation given (milliseconds).
    void emit_record_level_at(float value, std::uint64_t elapsed_ms);

    std::uint64_t elapsed_ms() const;
    float pending_peak() const;

private:
    Sink sink_;
    std::uint64_t interval_ms_;
    std::chrono::steady_clock::time_point start_;
    std::atomic<std::uint64_t> last_emit_ms_{0};
    std::atomic<std::uint32_t> peak_{0};  // bit pattern of a float in [0, 1]
};

// Peak magnitude of a buffer, looking at positions 0, 4, 8, ... only; limited to 1.
float buffer_peak(const std::int8_t* samples, std::size_t count);
float buffer_peak(const std::int16_t* samples, std::size_t count);
float buffer_peak(const std::int32_t* samples, std::size_t count);
float buffer_peak(const float* samples, std::size_t count);

}  // namespace lexora::audio
