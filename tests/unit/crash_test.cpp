// Crash reporting: the report address, the handler's log line, real crashes in a probe program,
// and the reporter's window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <vector>

#include "shell/json.hpp"
#include "src/errors.hpp"
#include "src/crash.hpp"
#include "src/logging.hpp"
#include "src/tools.hpp"
#include "tests/support/process.hpp"

using namespace lexora;

TEST(CrashReport, PercentEncoding) {
    EXPECT_EQ(percent_encode("Commit Hash: 3f938043\nArch"), "Commit%20Hash%3A%203f938043%0AArch");
    EXPECT_EQ(percent_encode("a-b.c_d~e/f+"), "a-b.c_d~e%2Ff%2B");
    EXPECT_EQ(percent_encode("\xc3\xa9"), "%C3%A9");
}

TEST(CrashReport, AddressCarriesSixParametersInOrder) {
    setenv("LEXORA_BUG_REPORT_URL", "https://tracker.example/new", 1);
    setenv("LEXORA_BUG_REPORT_ASSIGNEE", "someone", 1);
    std::string url = crash_report_url("11");
    unsetenv("LEXORA_BUG_REPORT_URL");
    unsetenv("LEXORA_BUG_REPORT_ASSIGNEE");
    std::string prefix =
        "https://tracker.example/new?assignees=someone&labels=bug&projects=&template=bug_report.yaml&title=App+reports+bug&logs=";
    ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
    std::string logs = url.substr(prefix.size());
    EXPECT_EQ(logs.rfind("Commit%20Hash%3A%203f938043%0AArch%3A%20", 0), 0u);
    EXPECT_EQ(logs.substr(logs.size() - 8), "%0A%0A11");
}

TEST(CrashReport, UnconfiguredAddressIsAClearError) {
    unsetenv("LEXORA_BUG_REPORT_URL");
    try {
        crash_report_url("11");
        FAIL();
    } catch (const Error& e) {
        EXPECT_NE(std::string(e.what()).find("LEXORA_BUG_REPORT_URL"), std::string::npos);
    }
}

TEST(CrashLine, MatchesTheLoggerLayout) {
    long long micros = 1797196500LL * 1000000 + 7;
    char buf[512];
    std::size_t n = format_crash_line(buf, sizeof buf, 11, micros);
    std::string line(buf, n);
    ASSERT_EQ(line.back(), '\n');
    line.pop_back();
    EXPECT_EQ(line, logging::json_line(logging::Level::Error, "lexora::setup", "Crash exception code: 11", micros));
    EXPECT_EQ(format_crash_line(buf, 20, 11, micros), 19u);  // never past the buffer
}

// A stack overflow on a thread other than the main one: the handler still runs (on that thread's
// own alternate stack), so the log line, the marker and the reporter are there as for the main
// thread. Threads we start and threads a library starts for us alike.
TEST(CrashOnAnyThread, LeavesLogLineMarkerAndReporter) {
    using namespace testsupport;
    for (const char* kind : {"std-thread", "glib-thread"}) {
        TempDir dir;
        fs::path tmp = dir.path / "tmp", state = dir.path / "state", log = dir.path / "lexora.log";
        fs::create_directories(tmp);
        auto r = run_process({build_path("tests/crash_probe").string(), log.string(), kind},
                             {{"TMPDIR", tmp.string()}, {"XDG_STATE_HOME", state.string()}});
        EXPECT_EQ(r.status, 128 + SIGSEGV) << kind << ": " << r.err;
        std::ifstream in(log);
        std::string logged((std::istreambuf_iterator<char>(in)), {});
        EXPECT_NE(logged.find("\"Crash exception code: 11\""), std::string::npos) << kind << ": " << logged;
        std::ifstream marker(state / kWorkingRootName / day_temp_dir_name() / "crash.txt");
        std::string code;
        EXPECT_TRUE(std::getline(marker, code)) << kind;
        EXPECT_EQ(code, "11") << kind;
        // The reporter is a process of its own that outlives the crashed one.
        EXPECT_TRUE(eventually([&] { return fs::exists(tmp / "reporter-started"); })) << kind;
    }
}

namespace {

// The threads of `pid` that sleep with SIGSEGV blocked: inside the crash handler, which blocks it,
// held in the marker's open or waiting for the thread that is. Outside the handler the probe's
// threads do not block it, and a thread that ends the process does so without sleeping there.
std::vector<pid_t> threads_asleep_in_handler(pid_t pid) {
    std::vector<pid_t> found;
    std::error_code ec;
    for (testsupport::fs::directory_iterator task("/proc/" + std::to_string(pid) + "/task", ec), end; !ec && task != end;
         task.increment(ec)) {
        std::ifstream status(task->path() / "status");
        bool sleeping = false, blocked = false;
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("State:", 0) == 0) sleeping = line.find("S (sleeping)") != std::string::npos;
            if (line.rfind("SigBlk:", 0) == 0) blocked = (std::stoull(line.substr(7), nullptr, 16) >> (SIGSEGV - 1)) & 1;
        }
        if (sleeping && blocked) found.push_back(std::stoi(task->path().filename().string()));
    }
    return found;
}

// What the writer of a named pipe writes, to its end: "" when none has it open.
std::string read_fifo(const testsupport::fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);  // without waiting for a writer
    if (fd < 0) return "";
    ::fcntl(fd, F_SETFL, 0);  // then each read waits for the writer that holds it open
    std::string text;
    char buf[64];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) != 0;) {
        if (n > 0) text.append(buf, static_cast<std::size_t>(n));
        else if (errno != EINTR) break;
    }
    ::close(fd);
    return text;
}

}  // namespace

// A second crash while the first thread's handler still works, from another thread's fault or a
// signal sent to the process: it waits for that handler, which writes the log line and the marker,
// starts the reporter and ends the process with the first signal. The marker is a named pipe here,
// so the first handler stays in the marker's open until the second crash has reached the handler
// too (or, waiting for nothing, ended the process). A fatal signal sent to the handling thread
// itself stays blocked until its handler is done.
TEST(CrashOnTwoThreads, SecondWaitsForTheFirstHandler) {
    using namespace testsupport;
    struct Case {
        const char* name;
        std::function<void(Child& probe, Gate& gate, pid_t handling)> second_crash;
        std::size_t held_after;  // threads then asleep in the handler
    };
    const Case cases[] = {
        {"second thread faults", [](Child&, Gate& gate, pid_t) { gate.release(); }, 2},
        {"SIGSEGV to the process", [](Child& probe, Gate&, pid_t) { ::kill(probe.pid(), SIGSEGV); }, 2},
        {"SIGABRT to the handling thread",
         [](Child& probe, Gate&, pid_t handling) { ::tgkill(probe.pid(), handling, SIGABRT); }, 1},
    };
    for (const Case& c : cases) {
        TempDir dir;
        fs::path tmp = dir.path / "tmp", state = dir.path / "state", log = dir.path / "lexora.log";
        const std::string day = day_temp_dir_name();
        fs::path marker = state / kWorkingRootName / day / "crash.txt";
        fs::create_directories(tmp);
        fs::create_directories(marker.parent_path());
        ASSERT_EQ(::mkfifo(marker.c_str(), 0600), 0) << std::strerror(errno);
        Gate gate;
        Child probe({build_path("tests/crash_probe").string(), log.string(), "two-threads", gate.path().string()},
                    {{"TMPDIR", tmp.string()}, {"XDG_STATE_HOME", state.string()}}, dir.path);
        auto ended = [&] { return probe.wait(std::chrono::milliseconds(0)).has_value(); };
        std::vector<pid_t> held;
        auto in_handler = [&](std::size_t threads) {
            return eventually([&] { return ended() || (held = threads_asleep_in_handler(probe.pid())).size() >= threads; });
        };
        ASSERT_TRUE(in_handler(1)) << c.name;
        if (!ended()) c.second_crash(probe, gate, held.at(0));
        ASSERT_TRUE(in_handler(c.held_after)) << c.name;
        std::string code = read_fifo(marker);
        auto status = probe.wait(kHangGuard);
        if (day != day_temp_dir_name()) GTEST_SKIP() << "the day changed under the probe";
        ASSERT_TRUE(status.has_value()) << c.name;
        EXPECT_EQ(*status, 128 + SIGSEGV) << c.name;
        EXPECT_EQ(code, "11\n") << c.name;
        std::ifstream in(log);
        std::string logged((std::istreambuf_iterator<char>(in)), {});
        auto first = logged.find("Crash exception code: 11\"");
        EXPECT_NE(first, std::string::npos) << c.name << ": " << logged;
        EXPECT_EQ(logged.find("Crash exception code", first + 1), std::string::npos) << c.name << ": " << logged;  // once
        // The handler starts the reporter after the marker, so there is none to wait for without one.
        if (code == "11\n") {
            EXPECT_TRUE(eventually([&] { return fs::exists(tmp / "reporter-started"); })) << c.name;
        }
    }
}

namespace {

// Starts the crash reporter as the crash handler does, from a thread that blocks every signal
// and with TERM, INT and HUP ignored (both pass through exec); returns once it has been exec'd.
pid_t start_reporter_as_from_a_crashed_thread() {
    int exec_seen[2];
    if (::pipe2(exec_seen, O_CLOEXEC) != 0) return -1;
    pid_t pid = ::fork();
    if (pid == 0) {
        sigset_t all;
        sigfillset(&all);
        ::sigprocmask(SIG_SETMASK, &all, nullptr);
        for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::signal(sig, SIG_IGN);
        const char* argv[] = {LEXORA_BINARY, kCrashReportArg, "11", nullptr};
        ::execv(LEXORA_BINARY, const_cast<char**>(argv));
        ::_exit(127);
    }
    ::close(exec_seen[1]);
    char byte;
    while (::read(exec_seen[0], &byte, 1) < 0 && errno == EINTR) {
    }  // the end of the pipe: the child's copy closed on exec
    ::close(exec_seen[0]);
    return pid;
}

}  // namespace

// The reporter's dialog ends on TERM, INT and HUP like any window, whatever it inherited: a
// signal sent before it shows waits for it (a blocked signal stays pending), so when it comes
// does not matter. Needs a display (scripts/with-session): without one the reporter has nothing to show.
TEST(CrashReporterWindow, EndsOnTermIntAndHup) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "run under scripts/with-session";
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        pid_t pid = start_reporter_as_from_a_crashed_thread();
        ASSERT_GT(pid, 0);
        ASSERT_EQ(::kill(pid, sig), 0);
        int status = 0;
        bool ended = testsupport::eventually([&] { return ::waitpid(pid, &status, WNOHANG) == pid; });
        if (!ended) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
        }
        ASSERT_TRUE(ended) << strsignal(sig) << " did not end the reporter";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << strsignal(sig) << ": status " << status;
    }
}
