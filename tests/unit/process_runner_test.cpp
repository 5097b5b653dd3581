// The process runner: both pipes drained at once, lines, exit status, cancellation, a program
// whose background child keeps the pipes open, and detached starts.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <future>

#include "src/errors.hpp"
#include "src/process.hpp"
#include "tests/support/process.hpp"

using testsupport::eventually;
using testsupport::TempDir;

TEST(RunProcess, DrainsBothStreamsAndReportsStatus) {
    lexora::ProcessSpec job;
    // 2 MiB on each stream: a runner that read one pipe after the other would deadlock.
    job.argv = {"/bin/sh", "-c", "head -c 2097152 /dev/zero >&2; seq 1 300000; printf 'a\\nb\\r\\nc'; exit 3"};
    job.keep_stdout = true;
    std::vector<std::string> lines;
    job.on_stdout_line = [&](std::string_view l) { lines.emplace_back(l); };
    auto outcome = lexora::run_process(job);
    EXPECT_EQ(outcome.exit_code, 3);
    EXPECT_EQ(outcome.err.size(), 2097152u);
    ASSERT_EQ(lines.size(), 300003u);
    EXPECT_EQ(lines[0], "1");
    EXPECT_EQ(lines[299999], "300000");
    EXPECT_EQ(std::vector<std::string>(lines.end() - 3, lines.end()), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(outcome.out.substr(outcome.out.size() - 7), "\na\nb\r\nc");
    EXPECT_FALSE(outcome.cancelled);
}

TEST(RunProcess, EndsWhenTheProgramEndsEvenIfItsChildKeepsThePipes) {
    // The background child holds the pipes until the test lets it go, which it does only after
    // the run has ended: a runner that waited for the pipes' end would never return.
    testsupport::Gate gate;
    lexora::ProcessSpec job;
    job.argv = {"/bin/sh", "-c", "(read _ < \"$1\") & echo started", "sh", gate.path().string()};
    job.keep_stdout = true;
    auto run = std::async(std::launch::async, [&] { return lexora::run_process(job); });
    bool ended = run.wait_for(testsupport::kHangGuard) == std::future_status::ready;
    gate.release();
    ASSERT_TRUE(ended) << "the runner waited for the background child";
    auto outcome = run.get();
    EXPECT_EQ(outcome.out, "started\n");
    EXPECT_EQ(outcome.exit_code, 0);
}

TEST(RunProcess, CancelKillsTheProgram) {
    // The program waits for the test, which lets it go only after the verdict: only the kill ends it.
    testsupport::Gate gate;
    TempDir dir;
    auto started = dir.path / "started";
    std::atomic<bool> cancel{false};
    lexora::ProcessSpec job;
    job.argv = {"/bin/sh", "-c", "touch \"$2\"; exec cat \"$1\"", "sh", gate.path().string(), started.string()};
    job.cancel = &cancel;
    auto run = std::async(std::launch::async, [&] { return lexora::run_process(job); });
    bool running = eventually([&] { return std::filesystem::exists(started); });
    cancel = true;
    bool ended = run.wait_for(testsupport::kHangGuard) == std::future_status::ready;
    gate.release();
    EXPECT_TRUE(running) << "the program never started";
    ASSERT_TRUE(ended) << "the cancel did not end the program";
    auto outcome = run.get();
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_EQ(outcome.exit_code, 128 + 9);
}

TEST(RunProcess, MissingProgramIsAnError) {
    lexora::ProcessSpec job;
    job.argv = {"/nonexistent/program"};
    EXPECT_THROW(lexora::run_process(job), lexora::Error);
    EXPECT_THROW(lexora::spawn_detached({"/nonexistent/program"}), lexora::Error);
}

TEST(SpawnDetached, RunsWithoutWaiting) {
    TempDir t;
    auto marker = t.path / "ran";
    lexora::spawn_detached({"/bin/sh", "-c", "touch \"$1\"", "sh", marker.string()});
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(marker); }));
}
