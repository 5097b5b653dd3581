#pragma once
// One running instance per state folder. The process that owns the working folders holds an
// exclusive lock on a lock file below them for its whole life (the kernel releases it when the
// process ends, however it ends) and writes into that file its process id and the Unix socket it
// listens on. A later start that cannot take the lock hands its argument list and working folder
// over through that socket and ends, touching nothing. The lock alone decides who is first, so
// two starts that see different runtime folders (XDG_RUNTIME_DIR) still agree.
//
// Nothing of this may keep the user from their work: the record is written in place, in the block
// the file already has, so a full disk does not refuse it (and when it is refused anyway the start
// goes on without it); a lock file that cannot be written is locked read-only; a socket that cannot
// be set up where the runtime folder is (its path too long, its name taken) is set up in a folder of
// the user's own below /tmp, or not at all; and a lock that cannot be taken at all (a file of
// another user, a file system that refuses locks) leaves the start running without owning the
// working folders. What went wrong is told in `problems()`, for the start to say.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace shell {

struct SecondStart {
    std::vector<std::string> argv;  // program path first
    std::string cwd;
};

// What a start that found the lock held learnt of the process that holds it.
struct RunningInstance {
    pid_t pid = 0;             // the holder's process id; 0 when it has not written it yet
    bool answered = false;     // it took the start over
    std::string whereabouts;   // its own one-line description of where the user finds it (may be empty)
};

// How long a later start looks for the holder: until the lock file names a socket that takes its
// start (a holder writes it just after taking the lock), polling at `poll`.
struct InstanceTiming {
    std::chrono::milliseconds holder_wait{3000};
    std::chrono::milliseconds poll{50};
};

class SingleInstance {
public:
    ~SingleInstance();
    // Where the holder of `lock_file` listens, in the order it tries them: in $XDG_RUNTIME_DIR when
    // that is set and the path fits a socket's address, then in the user's own folder below /tmp
    // (`/tmp/<identifier>-<uid>/`, 0700). Each is named after a hash of the lock file's path, so the
    // holders of two state folders never share one.
    static std::vector<std::string> socket_paths(const std::string& identifier, const std::filesystem::path& lock_file);
    // The first of them: where a holder listens when nothing is in its way.
    static std::string socket_path(const std::string& identifier, const std::filesystem::path& lock_file);
    // Opens `lock_file` (created 0600 when missing) and either takes its lock, listens on a socket of
    // `socket_paths` (replacing what an earlier holder of ours left there), writes its record into
    // the file and returns the guard, which keeps all three until it is destroyed; or, when another
    // process holds the lock, forwards `start` to the socket that process named (or, without its
    // record, to one of `socket_paths`) and returns nullptr, with `running` telling what it found.
    // When the lock cannot be taken at all, a running instance that answers on `socket_paths` takes
    // the start (nullptr); otherwise the guard returned does not hold the lock (`holds_lock()`).
    // Throws std::runtime_error (its text names the socket) only when the holder's record names a
    // socket of another user: nothing is handed to it, and the start cannot run beside the holder.
    static std::unique_ptr<SingleInstance> acquire(const std::string& identifier, const std::filesystem::path& lock_file,
                                                   const SecondStart& start, RunningInstance& running,
                                                   const InstanceTiming& timing = {});
    // Starts accepting later starts; the handler runs on the listener thread. `whereabouts` (on the
    // listener thread too) describes this instance to the later start, in one line. Nothing happens
    // without a socket.
    void listen(std::function<void(SecondStart)> handler, std::function<std::string()> whereabouts = nullptr);

    // Whether this process holds the lock, and so owns the working folders.
    bool holds_lock() const { return lock_held_; }
    // Where it listens; empty when it could not set up a socket.
    const std::string& socket() const { return path_; }
    // What went wrong without stopping the start, one sentence each, naming the file or socket.
    const std::vector<std::string>& problems() const { return problems_; }

private:
    SingleInstance(int lock_fd, bool lock_held, int fd, std::string path, std::vector<std::string> problems)
        : lock_fd_(lock_fd), lock_held_(lock_held), fd_(fd), path_(std::move(path)), problems_(std::move(problems)) {}
    int lock_fd_;
    bool lock_held_;
    int fd_;
    std::string path_;
    std::vector<std::string> problems_;
    bool record_written_ = false;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

}  // namespace shell
