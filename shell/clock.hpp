#pragma once
// The time that a component's waits go by. Production uses the steady clock; a test holds a clock
// of its own still and moves it on itself, so that a wait ends when the test says, however fast or
// busy the machine.
#include <algorithm>
#include <chrono>
#include <memory>

namespace shell {

class Clock {
public:
    using time_point = std::chrono::steady_clock::time_point;
    virtual ~Clock() = default;
    virtual time_point now() const = 0;
    // The longest a thread may wait in real time for a moment `left` away by this clock before it
    // looks at the clock again (a clock that only moves when told is looked at often).
    virtual std::chrono::milliseconds wait_slice(std::chrono::milliseconds left) const = 0;
};

class SteadyClock : public Clock {
public:
    time_point now() const override { return std::chrono::steady_clock::now(); }
    std::chrono::milliseconds wait_slice(std::chrono::milliseconds left) const override {
        return std::max(left, std::chrono::milliseconds(0));
    }
};

// The steady clock, shared.
inline std::shared_ptr<const Clock> steady_clock() {
    static const auto clock = std::make_shared<const SteadyClock>();
    return clock;
}

}  // namespace shell
