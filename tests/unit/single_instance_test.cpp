// One instance per state folder: who takes the lock on the working folders, and what a later
// start finds when it cannot (a holder that answers, one that does not, one still starting), with
// what an earlier holder left behind.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <future>
#include <mutex>

#include "shell/single_instance.hpp"
#include "tests/support/process.hpp"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using shell::json;
using shell::RunningInstance;
using shell::SecondStart;
using shell::SingleInstance;
using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

constexpr const char* kIdentifier = "com.orvanelworks.lexora";
// Starts that find a holder whose record never comes wait this long for it; a holder that answers
// is reached at the first try, whatever the wait.
const shell::InstanceTiming kShortWait{300ms, 10ms};

struct Folders {
    Folders() : runtime_env("XDG_RUNTIME_DIR", (root.path / "runtime").string()) {
        fs::create_directories(root.path / "runtime");
        fs::create_directories(root.path / "state");
    }
    TempDir root;
    ScopedEnv runtime_env;
    fs::path lock() const { return root.path / "state" / "instance.lock"; }
    std::string socket() const { return SingleInstance::socket_path(kIdentifier, lock()); }
};

std::string read_text(const fs::path& p) {
    std::ifstream in(p);
    return {std::istreambuf_iterator<char>(in), {}};
}

void write_record(const fs::path& lock, pid_t pid, const std::string& socket) {
    std::ofstream(lock) << json{{"pid", pid}, {"socket", socket}}.dump() << "\n";
}

// A lock held by a descriptor of its own, as another process holds it.
struct HeldLock {
    explicit HeldLock(const fs::path& lock) : fd(::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    }
    ~HeldLock() { ::close(fd); }
    int fd;
};

// A socket file nobody listens on any more (its process ended without removing it).
void leave_dead_socket(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0) << path;
    ::close(fd);
}

// A running holder that answers with its whereabouts and keeps the starts it was handed.
struct Holder {
    explicit Holder(const fs::path& lock) {
        RunningInstance none;
        guard = SingleInstance::acquire(kIdentifier, lock, {{"first"}, "/"}, none);
        EXPECT_TRUE(guard);
        guard->listen([this](SecondStart s) {
            std::lock_guard lock(mutex);
            starts.push_back(std::move(s));
        }, [] { return "at http://127.0.0.1:1/"; });
    }
    std::unique_ptr<SingleInstance> guard;
    std::mutex mutex;
    std::vector<SecondStart> starts;
};

}  // namespace

TEST(SingleInstance, TheLockDecidesWhoRunsAndALaterStartFindsTheHolder) {
    const pid_t self = ::getpid();
    struct Case {
        const char* name;
        // Prepares the folders; what it returns stays alive during the start.
        std::function<std::shared_ptr<void>(const Folders&)> prepare;
        bool first;
        bool answered;
        pid_t pid;  // expected in the later start's findings (0: none)
    };
    const Case cases[] = {
        {"lock free", [](const Folders&) { return nullptr; }, true, false, 0},
        {"held, its socket answers", [](const Folders& f) { return std::make_shared<Holder>(f.lock()); }, false, true, self},
        {"held, its socket does not answer",
         [](const Folders& f) {
             auto held = std::make_shared<HeldLock>(f.lock());
             leave_dead_socket(f.socket());
             write_record(f.lock(), 4242, f.socket());
             return held;
         },
         false, false, 4242},
        {"held, the holder has not written its record yet",
         [](const Folders& f) { return std::make_shared<HeldLock>(f.lock()); }, false, false, 0},
        {"lock free, an earlier holder's socket file and record left behind",
         [](const Folders& f) {
             leave_dead_socket(f.socket());
             write_record(f.lock(), 4242, f.socket());
             return nullptr;
         },
         true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folders f;
        std::shared_ptr<void> kept = c.prepare(f);
        RunningInstance running;
        auto guard = SingleInstance::acquire(kIdentifier, f.lock(), {{"lexora", "lexora://open"}, "/work"}, running, kShortWait);
        EXPECT_EQ(static_cast<bool>(guard), c.first);
        EXPECT_EQ(running.answered, c.answered);
        EXPECT_EQ(running.pid, c.pid);
        if (c.answered) {
            EXPECT_EQ(running.whereabouts, "at http://127.0.0.1:1/");
            auto holder = std::static_pointer_cast<Holder>(kept);
            EXPECT_TRUE(testsupport::eventually([&] {
                std::lock_guard lock(holder->mutex);
                return holder->starts.size() == 1;
            }));
            EXPECT_EQ(holder->starts[0].argv, (std::vector<std::string>{"lexora", "lexora://open"}));
            EXPECT_EQ(holder->starts[0].cwd, "/work");
        }
        if (!c.first) continue;
        // The holder names itself and its socket, both private; a stale socket was replaced by a
        // live one that takes a later start.
        EXPECT_EQ(read_text(f.lock()), json({{"pid", self}, {"socket", f.socket()}}).dump() + "\n");
        struct stat st {};
        ASSERT_EQ(::stat(f.lock().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        ASSERT_EQ(::stat(f.socket().c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_mode & 0077, 0u);
        guard->listen([](SecondStart) {});
        RunningInstance later;
        EXPECT_FALSE(SingleInstance::acquire(kIdentifier, f.lock(), {{"lexora"}, "/"}, later, kShortWait));
        EXPECT_TRUE(later.answered);
        EXPECT_EQ(later.pid, self);
        // Ending cleanly leaves neither socket nor record, and the lock is free again.
        guard.reset();
        EXPECT_FALSE(fs::exists(f.socket()));
        EXPECT_EQ(read_text(f.lock()), "");
        RunningInstance none;
        EXPECT_TRUE(SingleInstance::acquire(kIdentifier, f.lock(), {{"lexora"}, "/"}, none, kShortWait));
    }
}

// A start whose holder ends while it waits takes the lock itself.
TEST(SingleInstance, ALaterStartTakesTheLockWhenItsHolderEndsMeanwhile) {
    Folders f;
    auto held = std::make_unique<HeldLock>(f.lock());
    auto start = std::async(std::launch::async, [&] {
        RunningInstance running;
        return static_cast<bool>(SingleInstance::acquire(kIdentifier, f.lock(), {{"lexora"}, "/"}, running,
                                                         {testsupport::kHangGuard, 10ms}));
    });
    EXPECT_EQ(start.wait_for(200ms), std::future_status::timeout);  // still waiting: the lock is held
    held.reset();
    EXPECT_TRUE(start.get());
}

// Two state folders are two instances, even when they share a runtime folder.
TEST(SingleInstance, StateFoldersNeverShareASocket) {
    Folders f;
    fs::path other = f.root.path / "other-state" / "instance.lock";
    fs::create_directories(other.parent_path());
    EXPECT_NE(SingleInstance::socket_path(kIdentifier, other), f.socket());
    RunningInstance running;
    auto first = SingleInstance::acquire(kIdentifier, f.lock(), {{"lexora"}, "/"}, running, kShortWait);
    auto second = SingleInstance::acquire(kIdentifier, other, {{"lexora"}, "/"}, running, kShortWait);
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
    EXPECT_TRUE(fs::exists(f.socket()));  // the second left the first's socket alone
}

TEST(SingleInstance, ALockFileThatCannotBeOpenedIsNamed) {
    Folders f;
    std::ofstream(f.root.path / "not-a-folder") << "x";
    fs::path lock = f.root.path / "not-a-folder" / "instance.lock";
    RunningInstance running;
    try {
        SingleInstance::acquire(kIdentifier, lock, {{"lexora"}, "/"}, running, kShortWait);
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "cannot open the lock file " + lock.string() + ": Not a directory");
    }
}
