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
    std::condition_variable wake;     // a task was queued, or the pool stops
    std::condition_variable changed;  // a task ended, or the pool stops (rests and stop wait on it)
    std::deque<std::function<void()>> tasks;
    std::size_t threads = 0;  // started and not yet ended
    std::size_t waiting = 0;  // of them, waiting for a task
    std::size_t running = 0;  // of them, running a task
    std::atomic<bool> stopping{false};  // changed under `mutex`
};

namespace {

thread_local const std::atomic<bool>* this_threads_stop = nullptr;

void work(const std::shared_ptr<TaskPool::State>& s) {
    pthread_setname_np(pthread_self(), "background");  // tells the pool's threads apart in /proc
    this_threads_stop = &s->stopping;
    std::unique_lock lock(s->mutex);
    while (true) {
        if (!s->tasks.empty()) {
            std::function<void()> task = std::move(s->tasks.front());
            s->tasks.pop_front();
            ++s->running;
            lock.unlock();
            try {
                task();
            } catch (const std::exception& e) {
                std::cerr << "a background task failed: " << e.what() << std::endl;
            } catch (...) {
                std::cerr << "a background task failed" << std::endl;
            }
            task = nullptr;  // what it holds goes before the thread waits, and before a stop ends
            lock.lock();
            --s->running;
            s->changed.notify_all();
            continue;
        }
        if (s->stopping) break;
        ++s->waiting;
        bool has_work = s->wake.wait_for(lock, s->idle_end, [&] { return !s->tasks.empty() || s->stopping; });
        --s->waiting;
        if (!has_work) break;
    }
    --s->threads;
    this_threads_stop = nullptr;
}

}  // namespace

TaskPool::TaskPool(std::size_t max_threads, std::chrono::milliseconds idle_end) : state_(std::make_shared<State>()) {
    state_->max_threads = max_threads;
    state_->idle_end = idle_end;
}

TaskPool::~TaskPool() { stop(); }

void TaskPool::post(std::function<void()> task) {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return;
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

void TaskPool::stop() {
    std::unique_lock lock(state_->mutex);
    state_->stopping = true;
    state_->wake.notify_all();
    state_->changed.notify_all();
    // Queued tasks are taken by the threads there are; with none (none could be started), never.
    if (state_->threads == 0) state_->tasks.clear();
    state_->changed.wait(lock, [&] { return state_->tasks.empty() && state_->running == 0; });
}

bool TaskPool::stopping() const { return state_->stopping; }

bool TaskPool::rest(std::chrono::milliseconds duration) {
    std::unique_lock lock(state_->mutex);
    return !state_->changed.wait_for(lock, duration, [&] { return state_->stopping.load(); });
}

const std::atomic<bool>* TaskPool::stop_of_this_thread() { return this_threads_stop; }

}  // namespace shell
