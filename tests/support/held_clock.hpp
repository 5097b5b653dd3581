#pragma once
// A clock that stands still until the test moves it on: a component's wait that goes by it ends
// when the test says, never because the machine was slow or busy.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>

#include "shell/clock.hpp"
#include "tests/support/hang_guard.hpp"

namespace testsupport {

class HeldClock : public shell::Clock {
public:
    time_point now() const override { return time_point(std::chrono::nanoseconds(ticks_.load())); }
    // Waiting threads look at it often (in real time): a move is seen at once.
    std::chrono::milliseconds wait_slice(std::chrono::milliseconds left) const override {
        {
            std::lock_guard lock(mutex_);
            ++asks_since_move_;
            last_left_ = left;
        }
        asked_.notify_all();
        return std::clamp(left, std::chrono::milliseconds(0), std::chrono::milliseconds(5));
    }
    void advance(std::chrono::nanoseconds by) {
        std::lock_guard lock(mutex_);
        ticks_ += by.count();
        asks_since_move_ = 0;
    }

    // For a component with one waiter: the time it has left as it sees the clock now, once it has
    // looked at the clock since the last move and waits on. Blocks until two slices have been asked
    // since the move (the first may have been reckoned before it, the second is reckoned after)
    // and returns what the last one had left; nothing when the waiter asks no more (it ended its
    // wait) within the hang guard.
    std::optional<std::chrono::milliseconds> left_seen() const {
        std::unique_lock lock(mutex_);
        if (!asked_.wait_for(lock, kHangGuard, [&] { return asks_since_move_ >= 2; })) return std::nullopt;
        return last_left_;
    }

private:
    std::atomic<std::chrono::nanoseconds::rep> ticks_{std::chrono::nanoseconds(std::chrono::hours(1)).count()};
    mutable std::mutex mutex_;
    mutable std::condition_variable asked_;
    mutable int asks_since_move_ = 0;
    mutable std::chrono::milliseconds last_left_{0};
};

}  // namespace testsupport
