// Start-up as a black box: the built program with isolated user folders.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <ctime>
#include <fstream>

#include "tests/support/process.hpp"

using namespace testsupport;

namespace {

std::vector<std::string> log_messages(const std::string& log) {
    std::vector<std::string> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) continue;
        out.push_back(json::parse(line)["fields"]["message"].get<std::string>());
    }
    return out;
}

std::size_t index_of(const std::vector<std::string>& messages, const std::string& prefix) {
    for (std::size_t i = 0; i < messages.size(); ++i)
        if (messages[i].rfind(prefix, 0) == 0) return i;
    return std::string::npos;
}

std::string today(const char* format) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[64];
    std::strftime(buf, sizeof buf, format, &tm);
    return buf;
}

}  // namespace

TEST(Startup, LogsItsStepsInOrderAndRegistersTheProtocol) {
    auto dirs = std::make_shared<UserDirs>();
    fs::create_directories(dirs->config_dir());
    std::ofstream(dirs->config_dir() / "log_2020-01-01.txt") << "old\n";
    ServedApp app({}, {}, dirs);
    ASSERT_TRUE(eventually([&] { return app.log_text().find("App Info: ") != std::string::npos; }));
    auto messages = log_messages(app.log_text());
    std::vector<std::string> expected = {"LEVEL lexora=DEBUG",
                                         "Setup logging to file at " + (dirs->config_dir() / today("log_%Y-%m-%d.txt")).string(),
                                         "clean old logs",
                                         "Lexora AI App Running",
                                         "Protocol handler registered successfully.",
                                         "Executable Architecture: x86_64",
                                         "APP VERSION: 1.0.0",
                                         "COMMIT HASH: 3f938043",
                                         "App Info: Commit Hash: 3f938043\nArch: x86_64\nPlatform: linux\nOS: linux\nOS Version: "};
    std::size_t last = 0;
    for (auto& e : expected) {
        std::size_t at = index_of(messages, e);
        ASSERT_NE(at, std::string::npos) << "missing: " << e;
        EXPECT_GE(at, last) << "out of order: " << e;
        last = at;
    }
    EXPECT_FALSE(fs::exists(dirs->config_dir() / "log_2020-01-01.txt"));
    EXPECT_TRUE(fs::is_directory(dirs->data_dir()));
    std::ifstream entry(dirs->data_home / "applications" / "com.orvanelworks.lexora.zuvo.desktop");
    std::string text((std::istreambuf_iterator<char>(entry)), {});
    EXPECT_NE(text.find("Exec=\"" + build_path("lexora").string() + "\" %u"), std::string::npos) << text;
}

TEST(Startup, LogFilterVariable) {
    {
        ServedApp app({}, {{"LEXORA_LOG", "info"}});
        app.call("get_commit_hash");
        EXPECT_EQ(app.log_text().find("LEVEL "), std::string::npos);  // a DEBUG line
        EXPECT_EQ(app.log_text().find("Lexora AI App Running"), std::string::npos);
    }
    {
        ServedApp app({}, {{"LEXORA_LOG", "lexora::setup=debug"}});
        ASSERT_TRUE(eventually([&] { return app.log_text().find("Lexora AI App Running") != std::string::npos; }));
        EXPECT_EQ(app.log_text().find("LEVEL "), std::string::npos);  // target lexora::logging
    }
    {
        ServedApp app({}, {{"LEXORA_LOG", ""}});
        app.call("get_commit_hash");
        EXPECT_EQ(app.log_text(), "");
    }
}

// A folder that cannot be made does not end the start: it is said (on the standard error stream,
// and in the log when the log has a folder) and the application answers. The configuration folder
// holds the log itself; the state folder holds the lock of the working folders, which the start
// then runs without.
TEST(Startup, AFolderThatCannotBeMadeIsSaidAndTheStartGoesOn) {
    struct Case {
        const char* variable;
        std::string said;
        bool logged;
    };
    for (bool state : {false, true}) {
        auto dirs = std::make_shared<UserDirs>();
        fs::path file = dirs->root.path / "not-a-folder";
        std::ofstream(file) << "x";
        const Case c = state ? Case{"XDG_STATE_HOME",
                                    "cannot open the lock file " + file.string() + "/com.orvanelworks.lexora/instance.lock: Not a directory",
                                    true}
                             : Case{"XDG_CONFIG_HOME", "cant create app config directory at " + file.string() + "/com.orvanelworks.lexora", false};
        SCOPED_TRACE(c.variable);
        ServedApp app({}, {{c.variable, file.string()}}, dirs);
        EXPECT_EQ(app.call("get_commit_hash"), "3f938043");
        EXPECT_NE(app.child().stderr_text().find(c.said), std::string::npos) << app.child().stderr_text();
        if (c.logged) EXPECT_NE(app.log_text().find(c.said), std::string::npos) << app.log_text();
    }
}

// The runtime folder's path leaves no room for the socket's name: the start runs all the same, and
// a later start still finds it.
TEST(Startup, ARuntimeFolderPathTooLongForItsSocketStillStartsAndIsFound) {
    auto dirs = std::make_shared<UserDirs>();
    dirs->runtime_dir = dirs->root.path / std::string(100, 'r');
    fs::create_directories(dirs->runtime_dir);
    ServedApp first({}, {}, dirs);
    EXPECT_EQ(first.call("get_commit_hash"), "3f938043");
    auto r = run_process({build_path("lexora").string(), "--serve"}, dirs->env());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "Lexora AI is already running at http://127.0.0.1:" + std::to_string(first.port()) + "/?token=" +
                         first.token() + "\n");
}

// A lock file this user may not write (read-only, or another user's, left by a start under that
// user): the start runs and says why, locking it read-only where it can read it and running without
// the lock where it cannot; a later start is handed over to it either way. The program runs without
// the privilege to override file permissions, as an ordinary user does.
TEST(Startup, AnUnwritableLockFileIsSaidAndTheStartGoesOn) {
    if (::getuid() != 0) GTEST_SKIP() << "needs root to leave a lock file of another user";
    const std::vector<std::string> as_a_user = {"setpriv", "--inh-caps=-dac_override,-dac_read_search,-fowner",
                                                "--bounding-set=-dac_override,-dac_read_search,-fowner", "--"};
    struct Case {
        const char* name;
        uid_t owner;
        fs::perms mode;
        std::string said;
    };
    for (bool another_users : {false, true}) {
        auto dirs = std::make_shared<UserDirs>();
        fs::create_directories(dirs->work_root());
        fs::path lock = dirs->work_root() / "instance.lock";
        std::ofstream(lock) << "";
        const Case c = another_users
                           ? Case{"another user's", 65534, fs::perms::owner_read | fs::perms::owner_write,
                                  "cannot open the lock file " + lock.string() + ": Permission denied"}
                           : Case{"read-only", 0, fs::perms::owner_read,
                                  "cannot write into the lock file " + lock.string() + ": Permission denied"};
        SCOPED_TRACE(c.name);
        ASSERT_EQ(::chown(lock.c_str(), c.owner, c.owner), 0);
        fs::permissions(lock, c.mode, fs::perm_options::replace);
        ServedApp app({}, {}, dirs, as_a_user);
        EXPECT_EQ(app.call("get_commit_hash"), "3f938043");
        EXPECT_NE(app.log_text().find(c.said), std::string::npos) << app.log_text();
        EXPECT_NE(app.child().stderr_text().find(c.said), std::string::npos) << app.child().stderr_text();
        EXPECT_EQ(app.log_text().find("does not own the working folders") != std::string::npos, another_users) << app.log_text();
        std::vector<std::string> later = as_a_user;
        later.insert(later.end(), {build_path("lexora").string(), "--serve"});
        auto r = run_process(later, dirs->env());
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, "Lexora AI is already running at http://127.0.0.1:" + std::to_string(app.port()) + "/?token=" +
                             app.token() + "\n");
    }
}

TEST(Startup, SecondStartHandsOverAndCreatesNothing) {
    auto dirs = std::make_shared<UserDirs>();
    // Started at sign-in: its window hidden (no page here shows it).
    ServedApp first({"--hidden"}, {}, dirs);
    EXPECT_EQ(first.call("plugin:window|is_visible"), false);
    auto events = first.events("main");
    // The second start shares the runtime folder (so it finds the first) but has its own
    // configuration folder, which it must not create.
    Env env = dirs->env();
    env["XDG_CONFIG_HOME"] = (dirs->root.path / "second-config").string();
    auto r = run_process({build_path("lexora").string(), "--serve", "--hidden", "/media/a b.wav", "lexora://open"}, env);
    EXPECT_EQ(r.status, 0) << r.err;
    // One line tells the user where the running one is; the serving line stays the first's alone.
    EXPECT_EQ(r.err, "Lexora AI is already running at http://127.0.0.1:" + std::to_string(first.port()) +
                         "/?token=" + first.token() + "\n");
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(dirs->root.path / "second-config"));
    auto payload = events->next("single-instance");
    ASSERT_TRUE(payload.has_value());
    EXPECT_EQ(*payload, (json{build_path("lexora").string(), "--serve", "--hidden", "/media/a b.wav", "lexora://open"}));
    ASSERT_TRUE(eventually([&] { return first.log_text().find("Lexora AI, [\\\"") != std::string::npos; }));
    // The running one shows its window for the user who started the program again.
    EXPECT_EQ(first.call("plugin:window|is_visible"), true);
}

// A start that finds the working folders' lock held ends without touching anything, even when the
// holder does not take its start: it names the holder's process when the lock file does.
TEST(Startup, ALaterStartWhoseHolderDoesNotAnswerTouchesNothing) {
    struct Case {
        std::vector<std::string> args;
        bool record;  // the holder has written its record
    };
    for (const Case& c : {Case{{"--serve"}, true}, Case{{"lexora://open"}, false}}) {
        UserDirs dirs;
        fs::create_directories(dirs.work_root());
        fs::path lock = dirs.work_root() / "instance.lock";
        int held = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
        if (c.record)
            std::ofstream(lock) << json{{"pid", 4242}, {"socket", (dirs.runtime_dir / "gone.sock").string()}}.dump() << "\n";
        std::vector<std::string> argv{build_path("lexora").string()};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Env env = dirs.env();
        env["DISPLAY"] = "";  // no message box to answer: the desktop's user is told by a notification, when a server takes it
        auto r = run_process(argv, env);
        ::close(held);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.err, c.record ? "Lexora AI is already running as process 4242, which did not answer\n"
                                  : "Lexora AI is already running: another process holds " + lock.string() +
                                        " and did not answer\n");
        EXPECT_EQ(r.out, "");
        EXPECT_FALSE(fs::exists(dirs.config_dir()));
        EXPECT_EQ(std::distance(fs::directory_iterator(dirs.work_root()), fs::directory_iterator()), 1);  // the lock alone
    }
}

TEST(Startup, FatalSignalLeavesLogLineAndMarker) {
    auto dirs = std::make_shared<UserDirs>();
    ServedApp app({}, {}, dirs);
    app.call("get_commit_hash");
    app.child().kill(SIGSEGV);
    auto status = app.child().wait(kHangGuard);
    ASSERT_TRUE(status.has_value());
    EXPECT_EQ(*status, 128 + SIGSEGV);
    EXPECT_NE(app.log_text().find("\"Crash exception code: 11\""), std::string::npos);
    fs::path marker = dirs->work_root() / today("zuvo_temp_%Y-%m-%d") / "crash.txt";
    EXPECT_TRUE(fs::exists(marker));
}
