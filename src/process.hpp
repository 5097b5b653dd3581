#pragma once
// Running external programs (ffmpeg, yt-dlp, file managers): an argument vector, never a shell;
// both output pipes drained at the same time; cancellation by a flag.
#include <atomic>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lexora {

struct ProcessSpec {
    std::vector<std::string> argv;  // argv[0] is the program's path (looked up on PATH when it has no "/")
    // Called with each complete line (without the line feed) as it arrives; optional.
    std::function<void(std::string_view line)> on_stdout_line;
    std::function<void(std::string_view line)> on_stderr_line;
    bool keep_stdout = false;       // collect standard output into the outcome
    bool keep_stderr = true;        // collect standard error into the outcome
    std::size_t keep_limit = 4 << 20;  // at most this many bytes are kept per stream (the rest is drained)
    // Checked at least every `cancel_poll`; on an application's task, so is the application's
    // going away (shell::TaskPool::stop_of_this_thread), which cancels the program too.
    const std::atomic<bool>* cancel = nullptr;
    std::chrono::milliseconds cancel_poll{150};
    std::optional<std::string> working_dir;
};

struct ProcessOutcome {
    int exit_code = -1;     // the exit status; 128 + signal when killed by a signal
    bool cancelled = false; // cancelled (the flag, or the application going) and the process killed
    std::string out, err;
};

// Starts the program and waits for it. Throws lexora::Error when it cannot be started.
ProcessOutcome run_process(const ProcessSpec& job);

// Starts a program without waiting for it (used to open files and folders with the desktop).
// Throws lexora::Error when it cannot be started.
void spawn_detached(const std::vector<std::string>& argv);

}  // namespace lexora
