#pragma once
// The detector loop: repeated passes, debounced, every settled change sent to the owner.
// `DetectorLoop::turn` is one turn of the loop over an injected clock and pass, so its timing
// can be driven without sleeping; `detector_loop` runs turns until it is stopped.
#include <chrono>
#include <functional>
#include <optional>

#include "meeting-detect/channel.hpp"
#include "meeting-detect/detect.hpp"
#include "meeting-detect/types.hpp"

namespace meeting_detect {

using Clock = std::chrono::steady_clock;
using Duration = std::chrono::nanoseconds;

struct DetectorConfig {
    Duration poll_interval = std::chrono::milliseconds(500);
    Duration debounce_to_recording = std::chrono::milliseconds(400);
    Duration debounce_to_idle = std::chrono::milliseconds(600);
    Duration debounce_to_idle_in_use = std::chrono::seconds(5);
};

inline constexpr Duration kMinPassInterval = std::chrono::milliseconds(50);
inline constexpr Duration kShortIntervalCap = std::chrono::milliseconds(150);
inline constexpr Duration kBrowserCheckEvery = std::chrono::seconds(1);

// The loop's time source.
class TimeSource {
public:
    virtual ~TimeSource() = default;
    virtual Clock::time_point now() = 0;
};

class SteadyTimeSource : public TimeSource {
public:
    Clock::time_point now() override { return Clock::now(); }
};

class DetectorLoop {
public:
    explicit DetectorLoop(DetectorConfig config);

    struct Turn {
        std::optional<MeetingState> send;  // a settled change to send now
        Duration wait{};                   // how long to wait before the next turn
        bool checked_browsers = false;     // whether this turn's pass read window titles
    };
    using Pass = std::function<DetectionResult(bool check_browsers)>;

    Turn turn(TimeSource& clock, const Pass& pass);

    Duration pass_interval() const { return pass_interval_; }
    Duration short_interval() const { return short_interval_; }
    bool meet_latch() const { return meet_latch_; }
    bool check_soon() const { return check_soon_; }
    const std::optional<MeetingState>& last_sent() const { return last_sent_; }
    const std::optional<MeetingState>& pending() const { return pending_state_; }

private:
    void sent(const MeetingState& state);

    DetectorConfig config_;
    Duration pass_interval_;
    Duration short_interval_;
    std::optional<MeetingState> last_sent_;
    std::optional<MeetingState> pending_state_;
    Clock::time_point pending_since_{};
    bool meet_latch_ = false;
    bool microphone_was_in_use_ = false;
    std::optional<Clock::time_point> last_browser_check_;
    bool check_soon_ = true;
};

// Told of every turn once it is taken: what its pass found, the turn, and the loop afterwards.
using TurnObserver = std::function<void(const DetectionResult& found, const DetectorLoop::Turn& turn, const DetectorLoop& loop)>;

// Runs on the calling thread until a stop message arrives, the stop channel's senders are gone,
// or the owner's receiver is gone. Releases both channel ends when it returns.
void detector_loop(Sender<MeetingState> events, Receiver<Stop> stop, DetectorConfig config,
                   DetectorProbe& probe, TimeSource& clock, const TurnObserver& on_turn = nullptr);
// The same with the platform's probe and the monotonic clock.
void detector_loop(Sender<MeetingState> events, Receiver<Stop> stop, DetectorConfig config,
                   const TurnObserver& on_turn = nullptr);

}  // namespace meeting_detect
