// Crash reporting: the report address, the handler's log line, real crashes in a probe program,
// and the reporter's window.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>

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
