// The bounded pool behind App::spawn: blocking tasks never take more than its threads, later
// tasks wait their turn and all run, idle threads end, and a stop ends what its tasks do first.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "shell/task_pool.hpp"
#include "src/process.hpp"
#include "tests/support/process.hpp"

using namespace std::chrono_literals;

namespace {

std::size_t threads_of_this_process() {
    std::error_code ec;
    auto entries = std::filesystem::directory_iterator("/proc/self/task", ec);
    return static_cast<std::size_t>(std::distance(entries, std::filesystem::directory_iterator()));
}

}  // namespace

TEST(TaskPool, BlockingTasksTakeAtMostItsThreadsAndAllRunInTurn) {
    std::size_t threads_before = threads_of_this_process();
    shell::TaskPool pool(4, 200ms);
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    std::atomic<int> running{0}, most{0}, done{0};
    for (int i = 0; i < 100; ++i)
        pool.post([&] {
            int now = ++running;
            int seen = most.load();
            while (now > seen && !most.compare_exchange_weak(seen, now)) {
            }
            std::unique_lock lock(mutex);
            opened.wait(lock, [&] { return open; });
            --running;
            ++done;
        });
    EXPECT_TRUE(testsupport::eventually([&] { return running == 4; }));
    // A pool starts its threads while tasks are posted, never later: four threads in all, every
    // one of them blocked in its task, can have run no fifth task.
    EXPECT_LE(threads_of_this_process(), threads_before + 4);
    EXPECT_EQ(most, 4);
    {
        std::lock_guard lock(mutex);
        open = true;
    }
    opened.notify_all();
    EXPECT_TRUE(testsupport::eventually([&] { return done == 100; }));
    EXPECT_EQ(most, 4);
    // Idle threads end.
    EXPECT_TRUE(testsupport::eventually([&] { return threads_of_this_process() <= threads_before; }))
        << threads_of_this_process() << " threads, " << threads_before << " before";
}

TEST(TaskPool, AFailingTaskLeavesThePoolWorking) {
    shell::TaskPool pool(2, 200ms);
    std::atomic<int> done{0};
    pool.post([] { throw std::runtime_error("broken"); });
    for (int i = 0; i < 10; ++i) pool.post([&] { ++done; });
    EXPECT_TRUE(testsupport::eventually([&] { return done == 10; }));
}

// What a pool's tasks are doing when it stops: a loop resting between its rounds is woken and
// ends, a program a task runs is cut short (it would otherwise hold on until the test releases
// it), a queued task still runs; stop returns only once all of them have ended, and a task posted
// afterwards is dropped unrun.
TEST(TaskPool, StopEndsRestingLoopsAndProgramsAndWaitsForEveryTaskTaken) {
    testsupport::Gate gate;
    shell::TaskPool pool(2, 200ms);
    std::atomic<bool> looping{false}, loop_ended{false}, queued_ran{false}, late_ran{false};
    std::atomic<int> program_started{0};
    lexora::ProcessOutcome outcome;
    std::atomic<bool> program_ended{false};
    pool.post([&] {
        looping = true;
        while (pool.rest(1h)) {
        }
        loop_ended = true;
    });
    pool.post([&] {
        lexora::ProcessSpec job;
        job.argv = {"sh", "-c", "echo started; exec cat \"$0\" >/dev/null", gate.path().string()};
        job.on_stdout_line = [&](std::string_view) { ++program_started; };
        outcome = lexora::run_process(job);
        program_ended = true;
    });
    pool.post([&] { queued_ran = true; });  // both threads are busy: it waits its turn
    ASSERT_TRUE(testsupport::eventually([&] { return looping && program_started == 1; }));
    EXPECT_FALSE(pool.stopping());
    EXPECT_FALSE(queued_ran);

    pool.stop();
    EXPECT_TRUE(pool.stopping());
    EXPECT_TRUE(loop_ended);
    EXPECT_TRUE(program_ended);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_TRUE(queued_ran);
    EXPECT_FALSE(pool.rest(1h)) << "a rest after the stop ends at once";
    pool.post([&] { late_ran = true; });
    pool.stop();  // again: nothing more to wait for
    EXPECT_FALSE(late_ran);
}
