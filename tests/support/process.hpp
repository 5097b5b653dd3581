#pragma once
// Test support: temporary folders, child processes and a client for the program's browser
// front end (`lexora --serve`), so tests can drive the real backend through /ipc/.
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/json.hpp"
#include "tests/support/hang_guard.hpp"

namespace testsupport {

using shell::json;
namespace fs = std::filesystem;

// A fresh folder below the temporary folder, removed with everything in it at the end.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    fs::path path;
};

using Env = std::map<std::string, std::string>;

// Sets (or, given nothing, unsets) an environment variable of this process for one scope and
// puts the old value back.
struct ScopedEnv {
    ScopedEnv(const char* name, const std::optional<std::string>& value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    const char* name;
    std::optional<std::string> before;
};

struct ProcessResult {
    int status = -1;  // exit status, or 128 + signal
    std::string out, err;
};

// Runs a program to its end (argument vector, no shell) with the current environment plus `env`.
ProcessResult run_process(const std::vector<std::string>& argv, const Env& env = {},
                          std::chrono::milliseconds timeout = kHangGuard);

// A media file's length in seconds, as ffprobe reads it; throws std::runtime_error with ffprobe's
// output when it reads none.
double media_seconds(const fs::path& file);

// The amplitude of a tone in a 16 kHz mono 16-bit WAV file (Goertzel over its samples, or over
// those from `from` to `to` seconds), as the finished recordings are made.
double tone_level(const fs::path& file, double freq, double from = 0, double to = 1e9);
// The highest tone_level of `freq` in the file's successive windows of `window` seconds: a tone
// that a live capture took in with gaps (a busy sound server drops fragments) still shows, where
// one Goertzel sum over the whole file would let its pieces' phases cancel out.
double loudest_tone_level(const fs::path& file, double freq, double window = 0.25);

// A started child process whose output goes to files in `log_dir`.
class Child {
public:
    Child(const std::vector<std::string>& argv, const Env& env, const fs::path& log_dir);
    ~Child();  // kills the process when still running
    pid_t pid() const { return pid_; }
    // The exit status once ended, or nothing when the time runs out.
    std::optional<int> wait(std::chrono::milliseconds timeout);
    void kill(int signal = 9);
    std::string stdout_text() const;
    std::string stderr_text() const;
    std::uintmax_t stdout_bytes() const;  // how much it has written to its standard output so far

private:
    pid_t pid_ = -1;
    std::optional<int> status_;
    fs::path out_, err_;
};

// Isolated user folders for one program start (XDG folders, runtime folder, temporary folder).
struct UserDirs {
    UserDirs();
    TempDir root;
    fs::path config_home, data_home, cache_home, state_home, runtime_dir, tmp, home;
    Env env() const;
    fs::path config_dir() const { return config_home / "com.orvanelworks.lexora"; }
    // Where the day's working folders live (captures, recordings awaiting their project).
    fs::path work_root() const { return state_home / "com.orvanelworks.lexora"; }
    fs::path data_dir() const { return data_home / "com.orvanelworks.lexora"; }
};

// Today's log of the program started with these folders ("" before it has one).
std::string log_text(const UserDirs& dirs);

// The browser engine's web processes whose parent is `parent`.
std::vector<pid_t> web_processes_of(pid_t parent);

// Path of a built executable below the build folder ("lexora", "tests/peer_cloud", ...).
fs::path build_path(const std::string& relative);
fs::path source_path(const std::string& relative);

// An event stream of one window (GET /ipc/events) read on a thread of its own.
class EventStream {
public:
    EventStream(int port, const std::string& token, const std::string& window);
    ~EventStream();
    // The next event of that name (earlier events of other names are kept), or nothing on timeout.
    std::optional<json> next(const std::string& event, std::chrono::milliseconds timeout = kHangGuard);
    std::vector<json> received();  // everything so far, in order: {"event","payload"}
    bool connected(std::chrono::milliseconds timeout = kHangGuard);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<json> events_;
    std::vector<bool> taken_;
    bool connected_ = false;
    bool stop_ = false;
    std::thread thread_;
};

// `lexora --serve` started with isolated folders; answers commands through /ipc/.
class ServedApp {
public:
    // Starts the program and waits for its "serving" line (throws on failure). `launcher` comes
    // before the program in its command line (for example prlimit with its limits and "--").
    explicit ServedApp(const std::vector<std::string>& extra_args = {}, const Env& extra_env = {},
                       std::shared_ptr<UserDirs> dirs = nullptr, const std::vector<std::string>& launcher = {});
    ~ServedApp();

    // POST /ipc/invoke; returns the whole answer {"ok":..,"value"|"error":..}.
    json invoke(const std::string& cmd, const json& args = json::object(), const std::string& window = "main");
    // The value of a successful call; throws std::runtime_error with the error otherwise.
    json call(const std::string& cmd, const json& args = json::object(), const std::string& window = "main");
    void emit(const std::string& event, const json& payload, const std::optional<std::string>& target = std::nullopt,
              const std::string& window = "main");
    std::unique_ptr<EventStream> events(const std::string& window = "main");
    // Emits a marker event of its own to every window and waits until `stream` has it. Events
    // reach a stream in the order they were emitted, so whatever the program emitted to the
    // stream's window before this call has arrived by its return: a check that some event never
    // came needs no waiting time. Throws std::runtime_error when the marker never arrives.
    void flush_events(EventStream& stream);
    // Raw HTTP for checks of the bridge itself.
    struct Reply {
        int status;
        std::string body;
    };
    Reply http_post(const std::string& path, const std::string& body, const std::optional<std::string>& token,
                    const std::string& host_header = "");
    Reply http_get(const std::string& path, const std::optional<std::string>& token);

    int port() const { return port_; }
    const std::string& token() const { return token_; }
    UserDirs& dirs() { return *dirs_; }
    Child& child() { return *child_; }
    std::string log_text() const;  // today's log file

private:
    std::shared_ptr<UserDirs> dirs_;
    std::unique_ptr<Child> child_;
    int port_ = 0;
    std::string token_;
};

// The recording streams (source outputs) of the session's sound server that programs opened.
std::size_t sound_server_recordings();

// A tone of `freq` Hz played into `sink` of the session's sound server for as long as the object
// lives. Made once its stream plays at the server: a player that starts late on a busy machine
// would otherwise leave the first seconds of a recording silent.
class Tone {
public:
    Tone(const std::string& sink, int freq, const fs::path& log_dir);

private:
    Child child_;
};

// The sound server's clock as the session's speakers run it: the seconds of samples that a reader
// of their monitor (16 kHz mono) has taken since the object was made. The null sink reads on at
// its own pace whatever plays into it, so what the time of a playing media does can be judged
// against it instead of against this process's clock.
class SpeakersClock {
public:
    static constexpr int kRate = 16000;
    explicit SpeakersClock(const fs::path& log_dir);
    double seconds() const;

private:
    Child child_;
};

// Resident and peak resident memory of a process, in bytes (from /proc).
struct Memory {
    std::uint64_t rss = 0, peak = 0;
};
Memory memory_of(pid_t pid);

// Waits until `predicate` holds, polling; false when the hang guard runs out first.
bool eventually(const std::function<bool()>& predicate, std::chrono::milliseconds timeout = kHangGuard);

// A named pipe that programs started by a test wait on (`read _ < "$GATE"`, `cat "$GATE"`) until
// the test releases them: a program that must not end by itself holds on for exactly as long as
// the test wants, however fast or busy the machine. Released at the latest when it goes.
class Gate {
public:
    Gate();
    ~Gate();
    Gate(const Gate&) = delete;
    const fs::path& path() const { return path_; }
    void release();  // every reader reads the end; a later one finds an empty file

private:
    TempDir dir_;
    fs::path path_;
    int fd_ = -1;
};

}  // namespace testsupport
