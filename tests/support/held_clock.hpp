#pragma once
// A clock that stands still until the test moves it on: a component's wait that goes by it ends
// when the test says, never because the machine was slow or busy.
#include <algorithm>
#include <atomic>
#include <chrono>

#include "shell/clock.hpp"

namespace testsupport {

class HeldClock : public shell::Clock {
public:
    time_point now() const override { return time_point(std::chrono::nanoseconds(ticks_.load())); }
    // Waiting threads look at it often (in real time): a move is seen at once.
    std::chrono::milliseconds wait_slice(std::chrono::milliseconds left) const override {
        return std::clamp(left, std::chrono::milliseconds(0), std::chrono::milliseconds(5));
    }
    void advance(std::chrono::nanoseconds by) { ticks_ += by.count(); }

private:
    std::atomic<std::chrono::nanoseconds::rep> ticks_{std::chrono::nanoseconds(std::chrono::hours(1)).count()};
};

}  // namespace testsupport
