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
#include "tests/support/small_disk.hpp"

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

// A clean end blanks the record where it stood: the file keeps its block for the next record.
bool holds_no_record(const fs::path& lock) {
    return read_text(lock).find_first_not_of(" \n") == std::string::npos;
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
        EXPECT_TRUE(holds_no_record(f.lock())) << read_text(f.lock());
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

// A lock file that cannot be opened is named, and the start goes on without owning the working
// folders: a later one finds it at its socket all the same.
TEST(SingleInstance, ALockFileThatCannotBeOpenedIsNamedAndTheStartGoesOnWithoutTheLock) {
    Folders f;
    std::ofstream(f.root.path / "not-a-folder") << "x";
    fs::path lock = f.root.path / "not-a-folder" / "instance.lock";
    RunningInstance running;
    auto guard = SingleInstance::acquire(kIdentifier, lock, {{"lexora"}, "/"}, running, kShortWait);
    ASSERT_TRUE(guard);
    EXPECT_FALSE(guard->holds_lock());
    EXPECT_EQ(guard->problems(), std::vector<std::string>{"cannot open the lock file " + lock.string() + ": Not a directory"});
    EXPECT_EQ(guard->socket(), SingleInstance::socket_path(kIdentifier, lock));
    guard->listen([](SecondStart) {});
    RunningInstance later;
    EXPECT_FALSE(SingleInstance::acquire(kIdentifier, lock, {{"lexora"}, "/"}, later, kShortWait));
    EXPECT_TRUE(later.answered);
}

// On a full disk the holder writes its record over the earlier one, in the block the lock file
// holds, and a clean end blanks it there, keeping the block; a lock file that never had one
// leaves the start without its record, and a later start finds the holder at its socket.
TEST(SingleInstance, AFullDiskKeepsTheRecordInTheLockFilesOwnBlockOrGoesOnWithoutIt) {
    Folders f;
    testsupport::SmallDisk disk(f.root.path / "state", 64 * 1024);
    for (bool had_a_record : {true, false}) {
        SCOPED_TRACE(had_a_record ? "the lock file held an earlier record" : "a new lock file");
        fs::remove(f.lock());
        testsupport::free_disk(disk.path);
        if (had_a_record) write_record(f.lock(), 4242, "/gone.sock");
        testsupport::fill_disk(disk.path);
        for (int start = 0; start < 2; ++start) {
            RunningInstance none;
            auto guard = SingleInstance::acquire(kIdentifier, f.lock(), {{"lexora"}, "/"}, none, kShortWait);
            ASSERT_TRUE(guard);
            EXPECT_TRUE(guard->holds_lock());
            if (had_a_record) {
                EXPECT_EQ(guard->problems(), std::vector<std::string>{});
                EXPECT_EQ(read_text(f.lock()), json({{"pid", ::getpid()}, {"socket", f.socket()}}).dump() + "\n");
            } else {
                EXPECT_EQ(guard->problems(), std::vector<std::string>{"cannot write into the lock file " + f.lock().string() +
                                                                      ": No space left on device; a later start looks for "
                                                                      "this instance at " + f.socket()});
            }
            guard->listen([](SecondStart) {});
            RunningInstance later;
            EXPECT_FALSE(SingleInstance::acquire(kIdentifier, f.lock(), {{"lexora"}, "/"}, later, kShortWait));
            EXPECT_TRUE(later.answered);
            guard.reset();
            EXPECT_TRUE(holds_no_record(f.lock())) << read_text(f.lock());
            if (had_a_record) EXPECT_GT(fs::file_size(f.lock()), 0u);
        }
    }
}

// A runtime folder whose path leaves no room for the socket's name: the socket goes to the user's
// own folder below /tmp (private, and checked to be theirs), and a later start finds it there.
TEST(SingleInstance, ARuntimeFolderTooLongForASocketGivesWayToTheUsersOwnFolder) {
    Folders f;
    fs::path runtime = f.root.path / std::string(90, 'r');
    fs::create_directories(runtime);
    ScopedEnv long_runtime("XDG_RUNTIME_DIR", runtime.string());
    const std::string own_folder = "/tmp/" + std::string(kIdentifier) + "-" + std::to_string(::getuid());
    EXPECT_EQ(SingleInstance::socket_path(kIdentifier, f.lock()).rfind(own_folder + "/", 0), 0u);
    RunningInstance none;
    auto guard = SingleInstance::acquire(kIdentifier, f.lock(), {{"lexora"}, "/"}, none, kShortWait);
    ASSERT_TRUE(guard);
    EXPECT_EQ(guard->problems(), std::vector<std::string>{});
    EXPECT_EQ(guard->socket(), SingleInstance::socket_path(kIdentifier, f.lock()));
    struct stat st {};
    ASSERT_EQ(::lstat(own_folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    guard->listen([](SecondStart) {});
    RunningInstance later;
    EXPECT_FALSE(SingleInstance::acquire(kIdentifier, f.lock(), {{"lexora", "--hidden"}, "/"}, later, kShortWait));
    EXPECT_TRUE(later.answered);
}
