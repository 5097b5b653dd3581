#pragma once
// Threads for tasks that may block (the commands and service calls of the pages, finishing a
// recording): at most `max_threads` run at once and later tasks wait their turn in order, so a
// flood of calls that block costs a queue entry each, never a thread each. Threads start when a
// task finds none free and end after being idle for `idle_end`, so a quiet application holds none.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

namespace shell {

class TaskPool {
public:
    TaskPool(std::size_t max_threads, std::chrono::milliseconds idle_end);
    // Running tasks go on; their threads end when the queue is empty.
    ~TaskPool() = default;
    TaskPool(const TaskPool&) = delete;
    TaskPool& operator=(const TaskPool&) = delete;

    void post(std::function<void()> task);

    struct State;

private:
    std::shared_ptr<State> state_;
};

}  // namespace shell
