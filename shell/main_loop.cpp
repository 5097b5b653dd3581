/*
 * Hands tasks from other threads to the thread inside run(), in posting order, through one queue
 * guarded by a mutex.
 */
#include "shell/main_loop.hpp"

namespace shell {

void MainLoop::post(std::function<void()> task) {
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    cv_.notify_one();
}

int MainLoop::run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [&] { return quit_ || !tasks_.empty(); });
            // Quitting is tested before the queue, so tasks still waiting are not run.
            if (quit_) return code_;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

void MainLoop::quit(int code) {
    {
        std::lock_guard lock(mutex_);
        // The first code given wins.
        if (!quit_) code_ = code;
        quit_ = true;
    }
    cv_.notify_all();
}

}  // namespace shell
