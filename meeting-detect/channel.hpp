/*
 * Hands values from sending threads to a receiving one through a heap-allocated core that both
 * ends hold by shared pointer. The core's mutex guards the queue, the sender count and the
 * receiver flag. Sending appends and wakes the receiver; receiving takes from the front, so values
 * arrive in the order they were queued. Each end records its departure in the core when it is
 * reset or destroyed, and the other end learns of it there.
 */
#pragma once
// A small unbounded channel between threads. Senders may be copied; the receiver is unique.
// A send fails once the receiver is gone; a receive reports "disconnected" once every sender is
// gone and nothing is left to take.
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>

namespace meeting_detect {

enum class RecvStatus { Value, Timeout, Disconnected };

namespace detail {
template <class T>
struct ChannelCore {
    std::mutex mutex;
    std::condition_variable cv;
    std::deque<T> queue;
    std::size_t senders = 0;
    bool receiver_alive = true;
};
}  // namespace detail

template <class T>
class Sender {
public:
    Sender() = default;
    explicit Sender(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {
        if (core_) {
            std::lock_guard lock(core_->mutex);
            ++core_->senders;
        }
    }
    Sender(const Sender& other) : Sender(other.core_) {}
    // Takes over the source's place in the count, which stays unchanged; the emptied source then
    // has nothing to subtract when destroyed.
    Sender(Sender&& other) noexcept : core_(std::move(other.core_)) {}
    // The parameter already holds its own count, and after the swap its destructor releases the
    // channel this sender had before.
    Sender& operator=(Sender other) noexcept {
        std::swap(core_, other.core_);
        return *this;
    }
    ~Sender() { reset(); }

    // False when the receiver is gone (or this sender was released).
    bool send(T value) {
        if (!core_) return false;
        {
            std::lock_guard lock(core_->mutex);
            if (!core_->receiver_alive) return false;
            core_->queue.push_back(std::move(value));
        }
        core_->cv.notify_one();
        return true;
    }
    void reset() {
        if (!core_) return;
        {
            std::lock_guard lock(core_->mutex);
            --core_->senders;
        }
        // A receiver may be asleep with an empty queue; without this wake-up it would not notice
        // that the last sender left until its deadline.
        core_->cv.notify_all();
        core_.reset();
    }
    explicit operator bool() const { return core_ != nullptr; }

private:
    std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
class Receiver {
public:
    Receiver() = default;
    explicit Receiver(std::shared_ptr<detail::ChannelCore<T>> core) : core_(std::move(core)) {}
    Receiver(const Receiver&) = delete;
    Receiver& operator=(const Receiver&) = delete;
    Receiver(Receiver&& other) noexcept : core_(std::move(other.core_)) {}
    Receiver& operator=(Receiver&& other) noexcept {
        if (this != &other) {
            reset();
            core_ = std::move(other.core_);
        }
        return *this;
    }
    ~Receiver() { reset(); }

    // Takes a waiting value without blocking.
    RecvStatus try_recv(T& out) { return recv_until(std::chrono::steady_clock::time_point::min(), out); }

    RecvStatus recv_timeout(std::chrono::steady_clock::duration timeout, T& out) {
        return recv_until(std::chrono::steady_clock::now() + timeout, out);
    }

    RecvStatus recv_until(std::chrono::steady_clock::time_point deadline, T& out) {
        if (!core_) return RecvStatus::Disconnected;
        std::unique_lock lock(core_->mutex);
        for (;;) {
            // The queue is checked before the sender count and the deadline, so values left by
            // departed senders, or waiting at an expired deadline, are still delivered.
            if (!core_->queue.empty()) {
                out = std::move(core_->queue.front());
                core_->queue.pop_front();
                return RecvStatus::Value;
            }
            if (core_->senders == 0) return RecvStatus::Disconnected;
            // try_recv passes the earliest time point and so returns here without ever waiting.
            if (std::chrono::steady_clock::now() >= deadline) return RecvStatus::Timeout;
            core_->cv.wait_until(lock, deadline);
        }
    }

    void reset() {
        if (!core_) return;
        {
            std::lock_guard lock(core_->mutex);
            core_->receiver_alive = false;
            core_->queue.clear();
        }
        core_.reset();
    }

private:
    std::shared_ptr<detail::ChannelCore<T>> core_;
};

template <class T>
std::pair<Sender<T>, Receiver<T>> make_channel() {
    auto core = std::make_shared<detail::ChannelCore<T>>();
    return {Sender<T>(core), Receiver<T>(core)};
}

// The message of a stop channel.
struct Stop {};

}  // namespace meeting_detect
