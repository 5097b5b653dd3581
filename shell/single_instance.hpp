#pragma once
// One running instance per state folder. The process that owns the working folders holds an
// exclusive lock on a lock file below them for its whole life (the kernel releases it when the
// process ends, however it ends) and writes into that file its process id and the Unix socket it
// listens on. A later start that cannot take the lock hands its argument list and working folder
// over through that socket and ends, touching nothing. The lock alone decides who is first, so
// two starts that see different runtime folders (XDG_RUNTIME_DIR) still agree.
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
    // The socket the holder of `lock_file` listens on: in $XDG_RUNTIME_DIR, else in /tmp with the
    // user's id in its name; named after `identifier` and a hash of the lock file's path, so the
    // holders of two state folders never share one.
    static std::string socket_path(const std::string& identifier, const std::filesystem::path& lock_file);
    // Opens `lock_file` (created 0600 when missing) and either takes its lock, listens on
    // `socket_path` (replacing what an earlier holder left there), writes its record into the file
    // and returns the guard, which keeps all three until it is destroyed; or, when another process
    // holds the lock, forwards `start` to the socket that process named and returns nullptr, with
    // `running` telling what it found. Throws std::runtime_error (its text names the file or socket)
    // when the lock file cannot be opened or locked, when the socket cannot be set up, and when the
    // socket belongs to another user (nothing is handed to it).
    static std::unique_ptr<SingleInstance> acquire(const std::string& identifier, const std::filesystem::path& lock_file,
                                                   const SecondStart& start, RunningInstance& running,
                                                   const InstanceTiming& timing = {});
    // Starts accepting later starts; the handler runs on the listener thread. `whereabouts` (on the
    // listener thread too) describes this instance to the later start, in one line.
    void listen(std::function<void(SecondStart)> handler, std::function<std::string()> whereabouts = nullptr);

private:
    SingleInstance(int lock_fd, int fd, std::string path) : lock_fd_(lock_fd), fd_(fd), path_(std::move(path)) {}
    int lock_fd_;
    int fd_;
    std::string path_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

}  // namespace shell
