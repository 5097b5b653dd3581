#include "src/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "shell/task_pool.hpp"
#include "shell/web_media_engine.hpp"
#include "src/errors.hpp"

namespace lexora {

namespace {

// The environment as programs started here should have it, as posix_spawn takes it: `strings`
// owns the texts that the pointers name.
std::vector<char*> program_environment(std::vector<std::string>& strings) {
    strings = shell::environment_for_programs();
    std::vector<char*> out;
    for (auto& s : strings) out.push_back(s.data());
    out.push_back(nullptr);
    return out;
}

struct Stream {
    int fd = -1;
    std::string pending;  // an unfinished line
    std::string* keep = nullptr;
    const std::function<void(std::string_view)>* on_line = nullptr;
};

void feed(Stream& s, const char* data, std::size_t n, std::size_t limit) {
    if (s.keep && s.keep->size() < limit) s.keep->append(data, std::min(n, limit - s.keep->size()));
    if (!s.on_line || !*s.on_line) return;
    s.pending.append(data, n);
    std::size_t start = 0, nl;
    while ((nl = s.pending.find('\n', start)) != std::string::npos) {
        std::string_view line(s.pending.data() + start, nl - start);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        (*s.on_line)(line);
        start = nl + 1;
    }
    s.pending.erase(0, start);
    if (s.pending.size() > (1u << 20)) s.pending.clear();  // a runaway line without a line feed
}

}  // namespace

ProcessOutcome run_process(const ProcessSpec& job) {
    if (job.argv.empty()) throw Error("no program to run");
    int out_pipe[2], err_pipe[2];
    if (pipe2(out_pipe, O_CLOEXEC) != 0) throw Error("cannot create a pipe").caused_by(std::strerror(errno));
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        throw Error("cannot create a pipe").caused_by(std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    if (job.working_dir) posix_spawn_file_actions_addchdir_np(&actions, job.working_dir->c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, no_mask;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&no_mask);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // The calling thread may block signals (GLib and runtime threads do); the program must not inherit that.
    posix_spawnattr_setsigmask(&attr, &no_mask);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
    std::vector<char*> args;
    for (auto& a : job.argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env_strings;
    std::vector<char*> env = program_environment(env_strings);
    pid_t pid = -1;
    int rc = job.argv[0].find('/') == std::string::npos
                 ? posix_spawnp(&pid, args[0], &actions, &attr, args.data(), env.data())
                 : posix_spawn(&pid, args[0], &actions, &attr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (rc != 0) {
        close(out_pipe[0]);
        close(err_pipe[0]);
        throw Error("failed to start " + job.argv[0]).caused_by(std::strerror(rc));
    }

    ProcessOutcome outcome;
    Stream streams[2];
    streams[0].fd = out_pipe[0];
    streams[0].keep = job.keep_stdout ? &outcome.out : nullptr;
    streams[0].on_line = &job.on_stdout_line;
    streams[1].fd = err_pipe[0];
    streams[1].keep = job.keep_stderr ? &outcome.err : nullptr;
    streams[1].on_line = &job.on_stderr_line;

    // The program's end is noticed through a process descriptor, so a descendant that keeps the
    // pipes open (a background child) cannot hold us after the program itself has exited.
    int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    bool exited = false;

    // Cancelled by its caller's flag, or by the application whose task runs it going away.
    const std::atomic<bool>* pool_stop = shell::TaskPool::stop_of_this_thread();
    const bool watched = job.cancel || pool_stop;
    auto cancel_if_asked = [&] {
        bool asked = (job.cancel && job.cancel->load()) || (pool_stop && pool_stop->load());
        if (!asked || outcome.cancelled) return;
        outcome.cancelled = true;
        kill(pid, SIGKILL);
    };

    char buf[65536];
    int open_streams = 2;
    while (open_streams > 0) {
        cancel_if_asked();
        pollfd fds[3];
        nfds_t n = 0;
        int index[3];
        for (int i = 0; i < 2; ++i)
            if (streams[i].fd >= 0) {
                fds[n] = {streams[i].fd, POLLIN, 0};
                index[n++] = i;
            }
        if (pidfd >= 0 && !exited) {
            fds[n] = {pidfd, POLLIN, 0};
            index[n++] = -1;
        }
        int timeout = watched ? static_cast<int>(job.cancel_poll.count()) : -1;
        // After the program has ended, whatever it wrote is already in the pipes: read it without waiting.
        if (exited) timeout = 0;
        int ready = poll(fds, n, timeout);
        if (ready < 0 && errno != EINTR) break;
        if (exited && ready == 0) {
            for (auto& s : streams)
                if (s.fd >= 0) {
                    if (!s.pending.empty() && s.on_line && *s.on_line) (*s.on_line)(s.pending);
                    close(s.fd);
                    s.fd = -1;
                }
            break;
        }
        for (nfds_t k = 0; k < n && ready > 0; ++k) {
            if (index[k] < 0) {
                if (fds[k].revents) exited = true;
                continue;
            }
            if (!(fds[k].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            Stream& s = streams[index[k]];
            ssize_t got = read(s.fd, buf, sizeof buf);
            if (got > 0) {
                feed(s, buf, static_cast<std::size_t>(got), job.keep_limit);
            } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                if (!s.pending.empty() && s.on_line && *s.on_line) (*s.on_line)(s.pending);
                close(s.fd);
                s.fd = -1;
                --open_streams;
            }
        }
    }
    if (pidfd >= 0) close(pidfd);
    // Both pipes are closed: the program has ended (or closed them); wait for it, still honouring cancel.
    int status = 0;
    while (true) {
        pid_t r = waitpid(pid, &status, watched ? WNOHANG : 0);
        if (r == pid) break;
        if (r < 0 && errno != EINTR) break;
        cancel_if_asked();
        if (r == 0) usleep(5000);
    }
    outcome.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return outcome;
}

void spawn_detached(const std::vector<std::string>& argv) {
    if (argv.empty()) throw Error("no program to run");
    // posix_spawn (not fork + exec: a forked copy of a threaded process may only make
    // async-signal-safe calls) in a session of its own, with the standard streams on /dev/null;
    // a short-lived thread reaps it, so no zombie stays behind.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t defaults, no_mask;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigemptyset(&no_mask);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setsigmask(&attr, &no_mask);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = -1;
    std::vector<std::string> env_strings;
    std::vector<char*> env = program_environment(env_strings);
    int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) throw Error("failed to start " + argv[0]).caused_by(std::strerror(rc));
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace lexora
