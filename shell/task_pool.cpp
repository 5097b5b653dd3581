#include "shell/task_pool.hpp"

#include <pthread.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <iostream>
#include <mutex>
#include <system_error>
#include <thread>

namespace shell {

struct TaskPool::State {
    std::size_t max_threads;
    std::chrono::milliseconds idle_end;
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<std::function<void()>> tasks;
    std::size_t threads = 0;  // started and not yet ended
    std::size_t waiting = 0;  // of them, waiting for a task
};

namespace {

void work(const std::shared_ptr<TaskPool::State>& s) {
    pthread_setname_np(pthread_self(), "background");  // tells the pool's threads apart in /proc
    std::unique_lock lock(s->mutex);
    while (true) {
        if (!s->tasks.empty()) {
            std::function<void()> task = std::move(s->tasks.front());
            s->tasks.pop_front();
            lock.unlock();
            try {
                task();
            } catch (const std::exception& e) {
                std::cerr << "a background task failed: " << e.what() << std::endl;
            } catch (...) {
                std::cerr << "a background task failed" << std::endl;
            }
            task = nullptr;  // what it holds goes before the thread waits
            lock.lock();
            continue;
        }
        ++s->waiting;
        bool has_work = s->wake.wait_for(lock, s->idle_end, [&] { return !s->tasks.empty(); });
        --s->waiting;
        if (!has_work) break;
    }
    --s->threads;
}

}  // namespace

TaskPool::TaskPool(std::size_t max_threads, std::chrono::milliseconds idle_end) : state_(std::make_shared<State>()) {
    state_->max_threads = max_threads;
    state_->idle_end = idle_end;
}

void TaskPool::post(std::function<void()> task) {
    std::lock_guard lock(state_->mutex);
    state_->tasks.push_back(std::move(task));
    // Each waiting thread takes one task; a new thread starts only for a task none will take.
    if (state_->tasks.size() > state_->waiting && state_->threads < state_->max_threads) {
        try {
            std::thread([s = state_] { work(s); }).detach();
            ++state_->threads;
        } catch (const std::system_error& e) {  // out of threads: the running ones take it later
            std::cerr << "cannot start a background thread: " << e.what() << std::endl;
        }
    }
    state_->wake.notify_one();
}

}  // namespace shell
