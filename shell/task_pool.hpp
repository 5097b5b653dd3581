#pragma once
// Threads for tasks that may block (the commands and service calls of the pages, finishing a
// recording): at most `max_threads` run at once and later tasks wait their turn in order, so a
// flood of calls that block costs a queue entry each, never a thread each. Threads start when a
// task finds none free and end after being idle for `idle_end`, so a quiet application holds none.
//
// A pool stops before what its tasks use goes (the application that owns it): it takes no new
// task, wakes the tasks that rest (a loop's pause between its rounds) so that they end, and waits
// until every task it took has run and ended. A program a task runs is ended early meanwhile
// (run_process looks at `stop_of_this_thread`), so a stop waits for no long conversion.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace shell {

class TaskPool {
public:
    TaskPool(std::size_t max_threads, std::chrono::milliseconds idle_end);
    // Stops the pool first (see stop).
    ~TaskPool();
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    // Queues a task; once the pool stops, the task is dropped unrun.
    void post(std::function<void()> task);
    // Takes no more tasks, wakes those that rest, and returns once the tasks taken before (queued
    // or running) have all run and ended. Never called from one of its own tasks.
    void stop();
    bool stopping() const;
    // A task's pause: rests for `duration`, or less when the pool stops meanwhile. Answers whether
    // the pool still runs (false: the task should end now).
    bool rest(std::chrono::milliseconds duration);
    // The stopping flag of the pool whose task runs on the calling thread; null on other threads.
    static const std::atomic<bool>* stop_of_this_thread();

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace shell
