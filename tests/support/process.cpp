/*
 * Starts programs for tests, waits for them within time limits, and drives the application over
 * loopback HTTP. A Child sends its program's output to files, so a test can read what is there so
 * far without draining a pipe. ServedApp adds private user directories and a random bearer token,
 * finds the port in the child's output, then sends commands by POST while an EventStream gathers
 * events on a thread of its own. The destructors stop what was started, so a failing test leaves
 * no helper running.
 */
#include "tests/support/process.hpp"
#include "tests/support/raw_http.hpp"

#include <fcntl.h>
#include <httplib.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string_view>

extern char** environ;

namespace testsupport {

namespace {

// A file that can't be opened gives an empty string, so callers that poll for output need no
// separate check.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Goes through a map so that an extra variable replaces the inherited one instead of standing
// beside it. The split is at the first '=', so "A=b=c" keeps the value "b=c". Extras can set a
// variable, even to nothing, but not remove it.
std::vector<std::string> merged_environment(const Env& extra) {
    std::map<std::string, std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string kv = *e;
        auto eq = kv.find('=');
        if (eq != std::string::npos) env[kv.substr(0, eq)] = kv.substr(eq + 1);
    }
    for (auto& [k, v] : extra) env[k] = v;
    std::vector<std::string> out;
    for (auto& [k, v] : env) out.push_back(k + "=" + v);
    return out;
}

pid_t spawn(const std::vector<std::string>& argv, const Env& env, const fs::path& out, const fs::path& err) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // With group 0 the child leads a new group numbered like its own pid. Child::kill depends on
    // this to reach the child's helpers, and a signal to that group does not hit the test itself.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);
    // These arrays only point into argv and env_text, so both must stay unchanged until
    // posix_spawnp has returned. Each array ends in a null pointer, as exec expects.
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    auto env_text = merged_environment(env);
    std::vector<char*> envp;
    for (auto& e : env_text) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawnp returns its error code directly, so the message is made from rc and not from
    // errno.
    if (rc != 0) throw std::runtime_error("cannot start " + argv[0] + ": " + std::strerror(rc));
    return pid;
}

// Follows the shell's convention: exit code 3 stays 3, while death by SIGKILL (9) becomes 137.
int decode_status(int raw) { return WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw); }

}  // namespace

TempDir::TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "lexora-test-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's in place, so it needs the string's own writable
    // buffer. After a failure the destructor does not run, and nothing is removed.
    if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    path = tmpl;
}

TempDir::~TempDir() {
    std::error_code ec;
    // A test may have taken away write permission on the directory, which would stop the removal.
    // The error_code forms are used because an exception leaving a destructor would end the whole
    // test program.
    fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(path, ec);
}

// On a timeout the child is killed and given 5 more seconds to be collected, so the status then
// normally tells of the signal. It is -1 only if even that wait ran out. logs is declared before
// child, so the directory outlives the process that writes to it.
ProcessResult run_process(const std::vector<std::string>& argv, const Env& env, std::chrono::milliseconds timeout) {
    TempDir logs;
    Child child(argv, env, logs.path);
    ProcessResult r;
    auto status = child.wait(timeout);
    if (!status) {
        child.kill();
        status = child.wait(std::chrono::seconds(5));
    }
    r.status = status.value_or(-1);
    r.out = child.stdout_text();
    r.err = child.stderr_text();
    return r;
}

double media_seconds(const fs::path& file) {
    // The "file:" prefix keeps ffprobe from taking a name with a colon in it for a protocol.
    auto r = run_process({"ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", "file:" + file.string()});
    try {
        return std::stod(r.out);
    } catch (const std::exception&) {
        throw std::runtime_error("ffprobe read no length of " + file.string() + " (status " + std::to_string(r.status) +
                                 "): " + r.out + r.err);
    }
}

// Measures one frequency with the Goertzel recurrence, reading the data as 16-bit mono at 16000
// samples a second. The result is the tone's amplitude relative to full scale: a steady sine at
// half scale gives about 0.5. Times are in seconds and clipped to the file, and an empty range
// gives 0.
double tone_level(const fs::path& file, double freq, double from, double to) {
    std::ifstream in(file, std::ios::binary);
    std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::size_t at = std::string_view(bytes.data(), bytes.size()).find("data") + 8;  // after the data chunk's header
    // When "data" is not found, npos + 8 wraps round to 7, which the first test catches. The
    // second catches a file that ends inside the chunk header.
    if (at < 8 || at > bytes.size()) return 0;
    std::size_t all = (bytes.size() - at) / 2;
    std::size_t first = std::min(all, static_cast<std::size_t>(std::max(from, 0.0) * 16000));
    // The cap on `to` keeps a huge "until the end" value within what the conversion to an integer
    // can hold. From 0.5 to 1.0 covers samples 8000 to 15999.
    std::size_t last = std::min(all, static_cast<std::size_t>(std::min(to, 1e6) * 16000));
    if (last <= first) return 0;
    std::vector<std::int16_t> samples(last - first);
    std::memcpy(samples.data(), bytes.data() + at + first * 2, samples.size() * 2);
    double k = 2 * std::cos(2 * M_PI * freq / 16000), a = 0, b = 0;
    for (std::int16_t sample : samples) {
        double c = sample / 32768.0 + k * a - b;
        b = a;
        a = c;
    }
    // The root is the magnitude summed over all samples, about amplitude * count / 2 for a steady
    // tone, so 2 / count turns it back into the amplitude.
    return std::sqrt(a * a + b * b - k * a * b) * 2 / static_cast<double>(samples.size());
}

// Windows lie side by side and a remainder shorter than one is left out: 2.5 seconds with a window
// of 1 measures 0 to 1 and 1 to 2. The window must be above zero, as the loop advances by it. A
// tone that fills only part of a window reads proportionally weaker.
double loudest_tone_level(const fs::path& file, double freq, double window) {
    double loudest = 0, seconds = media_seconds(file);
    for (double from = 0; from + window <= seconds; from += window)
        loudest = std::max(loudest, tone_level(file, freq, from, from + window));
    return loudest;
}

Child::Child(const std::vector<std::string>& argv, const Env& env, const fs::path& log_dir) {
    // Counts across all children of the test program, so several that share a log directory write
    // to different files: child1.out, child2.out.
    static int counter = 0;
    std::string stem = "child" + std::to_string(++counter);
    out_ = log_dir / (stem + ".out");
    err_ = log_dir / (stem + ".err");
    pid_ = spawn(argv, env, out_, err_);
}

// A child whose exit was already collected is left alone. Any other is killed and then waited for,
// so that it does not stay behind as a zombie.
Child::~Child() {
    if (!status_) {
        kill();
        wait(std::chrono::seconds(5));
    }
}

// An exit can be collected from the system only once, so the status is kept and later calls return
// it at once. The child is checked before the deadline, so a timeout of zero still asks once. No
// value means that no exit was seen in time.
std::optional<int> Child::wait(std::chrono::milliseconds timeout) {
    if (status_) return status_;
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        int raw = 0;
        pid_t r = waitpid(pid_, &raw, WNOHANG);
        if (r == pid_) {
            status_ = decode_status(raw);
            return status_;
        }
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// Does nothing after the exit has been collected, because the system may have given the pid to
// another process by then. It only sends the signal; wait tells when the child has gone.
void Child::kill(int signal) {
    if (!status_ && pid_ > 0) {
        // Each process gets the signal once, as from a crash or a `kill`: a second copy would meet
        // a handler still busy with the first. Started as the leader of its own group, the group
        // reaches it and the helpers it started; one that has left that group is signalled apart
        // from the helpers it left there.
        if (::getpgid(pid_) == pid_) {
            ::kill(-pid_, signal);
        } else {
            ::kill(pid_, signal);
            ::kill(-pid_, signal);
        }
    }
}

std::string Child::stdout_text() const { return read_file(out_); }
std::string Child::stderr_text() const { return read_file(err_); }

// Asks the file system for the size instead of reading the file, which keeps polling cheap while
// the output grows. An error counts as 0.
std::uintmax_t Child::stdout_bytes() const {
    std::error_code ec;
    std::uintmax_t size = fs::file_size(out_, ec);
    return ec ? 0 : size;
}

// The old value is copied before the change, since getenv's pointer may not survive setenv. An
// unset variable is remembered as no value, so the destructor unsets it again instead of leaving
// it empty.
ScopedEnv::ScopedEnv(const char* name, const std::optional<std::string>& value) : name(name) {
    if (const char* old = std::getenv(name)) before = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
    if (before) ::setenv(name, before->c_str(), 1);
    else ::unsetenv(name);
}

UserDirs::UserDirs() {
    config_home = root.path / "config";
    data_home = root.path / "data";
    cache_home = root.path / "cache";
    state_home = root.path / "state";
    runtime_dir = root.path / "runtime";
    tmp = root.path / "tmp";
    home = root.path / "home";
    for (auto& d : {config_home, data_home, cache_home, state_home, runtime_dir, tmp, home}) fs::create_directories(d);
    // The XDG base directory rules ask for a runtime directory that only its owner can enter, so
    // the mode is set outright whatever the umask gave.
    fs::permissions(runtime_dir, fs::perms::owner_all, fs::perm_options::replace);
}

Env UserDirs::env() const {
    return {{"XDG_CONFIG_HOME", config_home.string()}, {"XDG_DATA_HOME", data_home.string()},
            {"XDG_CACHE_HOME", cache_home.string()},   {"XDG_STATE_HOME", state_home.string()},
            {"XDG_RUNTIME_DIR", runtime_dir.string()}, {"TMPDIR", tmp.string()},
            {"HOME", home.string()}};
}

fs::path build_path(const std::string& relative) { return fs::path(LEXORA_BUILD_DIR) / relative; }
fs::path source_path(const std::string& relative) { return fs::path(LEXORA_SOURCE_DIR) / relative; }

Gate::Gate() : path_(dir_.path / "gate") {
    if (::mkfifo(path_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo " + path_.string() + ": " + std::strerror(errno));
    // Held open for reading and writing: a reader's open never blocks, and its read waits until
    // this end, the only writer, is closed.
    fd_ = ::open(path_.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0) throw std::runtime_error("open " + path_.string() + ": " + std::strerror(errno));
}

// Lets waiting readers go even when the test fails before its own release, so none stays blocked
// on the pipe.
Gate::~Gate() { release(); }

// A second call returns at once, which lets the destructor follow an explicit release.
void Gate::release() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    // A reader still inside its open (it came after the writer went) is let through by one more
    // writer that goes at once; a later reader finds an empty file in the pipe's place.
    int fd = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    // With O_NONBLOCK the open fails if no reader has the pipe open, so a negative descriptor is
    // an ordinary outcome here.
    if (fd >= 0) ::close(fd);
    fs::path empty = dir_.path / "released";
    std::ofstream{empty};
    std::error_code ignored;
    // The rename swaps the pipe for the empty file in one step, so the path exists at every moment
    // for a reader about to open it.
    fs::rename(empty, path_, ignored);
}

// The predicate is tried once more after the deadline, so a zero timeout still gets one look and a
// condition met during the last sleep still counts. It may run many times and must bear repeating.
bool eventually(const std::function<bool()>& predicate, std::chrono::milliseconds timeout) {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (predicate()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return predicate();
}

// ---- EventStream ----

EventStream::EventStream(int port, const std::string& token, const std::string& window) {
    // One connection for as long as the server keeps it (a new one only after the server ended
    // it), read in short waits so the destructor can stop the thread: no reconnection gap in
    // which events would be lost.
    thread_ = std::thread([this, port, token, window] {
        // Takes the mutex itself, so it must not be called while this thread holds it.
        auto stopping = [&] {
            std::lock_guard lock(mutex_);
            return stop_;
        };
        while (!stopping()) {
            std::optional<RawConnection> connection;
            try {
                connection.emplace(port);
            } catch (const std::exception&) {  // the program has ended or not yet begun to listen
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                continue;
            }
            RawConnection& c = *connection;
            c.send(raw_request("GET", "/ipc/events?window=" + window, port, {{"Authorization", "Bearer " + token}}));
            std::optional<RawReply> head;
            while (!head && !c.ended() && !stopping()) head = c.read_reply(std::chrono::milliseconds(200), true);
            // The connection ended before its headers came, or the stream is being stopped; the
            // outer loop decides which and reconnects if needed.
            if (!head) continue;
            {
                std::lock_guard lock(mutex_);
                // Set once the reply's headers are in, and left set if the connection later
                // breaks.
                connected_ = true;
                cv_.notify_all();
            }
            std::string buffer;
            while (!stopping()) {
                auto data = c.read_chunk(std::chrono::milliseconds(200));
                if (!data) {
                    if (c.ended()) break;
                    continue;
                }
                buffer += *data;
                std::size_t end;
                // A chunk can end in the middle of an event or carry several, so only blocks
                // closed by an empty line are taken out. The rest waits in the buffer for the next
                // chunk.
                while ((end = buffer.find("\n\n")) != std::string::npos) {
                    std::string block = buffer.substr(0, end);
                    buffer.erase(0, end + 2);
                    if (block.rfind("data: ", 0) != 0) continue;  // keep-alive comments
                    json ev = json::parse(block.substr(6));
                    // Both lists grow under one lock, so index i means the same event in each.
                    std::lock_guard lock(mutex_);
                    events_.push_back(ev);
                    taken_.push_back(false);
                    cv_.notify_all();
                }
            }
        }
    });
}

EventStream::~EventStream() {
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
    }
    // The thread looks at the flag between its short waits, so it needs no wake-up. It uses this
    // object's members and must have ended before they are destroyed.
    thread_.join();
}

bool EventStream::connected(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [&] { return connected_; });
}

// Hands out each event once, oldest first, and leaves other names for later calls. After A, B, A
// has arrived, next("B") followed by next("A") returns the first A. Events that came before the
// call count too, and no value means none came in time.
std::optional<json> EventStream::next(const std::string& event, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    std::optional<json> found;
    cv_.wait_for(lock, timeout, [&] {
        for (std::size_t i = 0; i < events_.size(); ++i)
            if (!taken_[i] && events_[i].value("event", "") == event) {
                taken_[i] = true;
                found = events_[i]["payload"];
                return true;
            }
        return false;
    });
    return found;
}

// Copies the full history, including events that next has already handed out.
std::vector<json> EventStream::received() {
    std::lock_guard lock(mutex_);
    return events_;
}

// ---- ServedApp ----

ServedApp::ServedApp(const std::vector<std::string>& extra_args, const Env& extra_env, std::shared_ptr<UserDirs> dirs,
                     const std::vector<std::string>& launcher)
    : dirs_(dirs ? dirs : std::make_shared<UserDirs>()) {
    std::random_device rd;
    token_ = "t" + std::to_string(rd()) + std::to_string(rd());
    Env env = dirs_->env();
    env["LEXORA_SERVE_TOKEN"] = token_;
    // Applied last, so a test can replace any variable set above. Passing in the dirs of an
    // earlier instance lets a new one start on the same user data.
    for (auto& [k, v] : extra_env) env[k] = v;
    // The launcher's words go in front, so a wrapper program can start the application with its
    // usual arguments.
    std::vector<std::string> argv = launcher;
    argv.push_back(build_path("lexora").string());
    argv.push_back("--serve");
    argv.insert(argv.end(), extra_args.begin(), extra_args.end());
    child_ = std::make_unique<Child>(argv, env, dirs_->root.path);
    bool ready = eventually(
        [&] {
            std::string out = child_->stdout_text();
            auto at = out.find("serving http://127.0.0.1:");
            if (at == std::string::npos) return false;
            port_ = std::atoi(out.c_str() + at + std::strlen("serving http://127.0.0.1:"));
            return port_ > 0;
        },
        kHangGuard);
    if (!ready)
        throw std::runtime_error("lexora --serve did not start; stderr: " + child_->stderr_text() +
                                 " stdout: " + child_->stdout_text());
}

ServedApp::~ServedApp() {
    if (child_) {
        child_->kill(SIGTERM);
        // SIGTERM gives the application 3 seconds to shut down by itself before SIGKILL. The
        // Child's own destructor then collects the exit.
        if (!child_->wait(std::chrono::seconds(3))) child_->kill(SIGKILL);
    }
}

// Returns the whole answer, so a test can inspect a command that failed. It throws only when the
// HTTP status is not 200; "HTTP 0" in the message means no reply came at all.
json ServedApp::invoke(const std::string& cmd, const json& args, const std::string& window) {
    json body{{"window", window}, {"cmd", cmd}, {"args", args}};
    auto r = http_post("/ipc/invoke", body.dump(), token_);
    if (r.status != 200) throw std::runtime_error("invoke " + cmd + ": HTTP " + std::to_string(r.status) + " " + r.body);
    return json::parse(r.body);
}

// For commands expected to succeed: {"ok": true, "value": 5} gives 5, and an answer without "ok"
// counts as a failure.
json ServedApp::call(const std::string& cmd, const json& args, const std::string& window) {
    json answer = invoke(cmd, args, window);
    if (!answer.value("ok", false)) throw std::runtime_error(cmd + " failed: " + answer["error"].dump());
    return answer["value"];
}

void ServedApp::emit(const std::string& event, const json& payload, const std::optional<std::string>& target,
                     const std::string& window) {
    json body{{"window", window}, {"event", event}, {"payload", payload}, {"target", target ? json(*target) : json()}};
    auto r = http_post("/ipc/emit", body.dump(), token_);
    if (r.status != 200) throw std::runtime_error("emit " + event + ": HTTP " + std::to_string(r.status));
}

std::unique_ptr<EventStream> ServedApp::events(const std::string& window) {
    auto s = std::make_unique<EventStream>(port_, token_, window);
    // Waits for the connection so that events caused by the test's next step find the stream
    // already listening.
    s->connected();
    return s;
}

// Sends a numbered marker and reads until it comes back, so events delivered ahead of it are
// already in received(). The number is unique within the test program, and markers left from
// earlier flushes are passed over.
void ServedApp::flush_events(EventStream& stream) {
    static std::atomic<int> markers{0};
    const int marker = ++markers;
    emit("test-marker", marker);
    while (auto seen = stream.next("test-marker"))
        if (*seen == marker) return;
    throw std::runtime_error("the event stream never received marker " + std::to_string(marker));
}

// Status 0 stands for no HTTP answer, such as a refused connection. Without a token no
// Authorization header is sent, and a host_header takes the place of the client's own Host, so
// tests can try requests the server should judge differently.
ServedApp::Reply ServedApp::http_post(const std::string& path, const std::string& body,
                                      const std::optional<std::string>& token, const std::string& host_header) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(kHangGuard);
    httplib::Headers headers;
    if (token) headers.emplace("Authorization", "Bearer " + *token);
    if (!host_header.empty()) headers.emplace("Host", host_header);
    auto res = client.Post(path.c_str(), headers, body, "application/json");
    if (!res) return {0, ""};
    return {res->status, res->body};
}

ServedApp::Reply ServedApp::http_get(const std::string& path, const std::optional<std::string>& token) {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(kHangGuard);
    httplib::Headers headers;
    if (token) headers.emplace("Authorization", "Bearer " + *token);
    auto res = client.Get(path.c_str(), headers);
    if (!res) return {0, ""};
    return {res->status, res->body};
}

// Joins the log files in whatever order the directory lists them, so text from different files has
// no reliable order. A missing directory gives an empty string.
std::string log_text(const UserDirs& dirs) {
    std::string all;
    std::error_code ec;
    for (auto& e : fs::directory_iterator(dirs.config_dir(), ec))
        if (e.path().filename().string().rfind("log_", 0) == 0) all += read_file(e.path());
    return all;
}

std::vector<pid_t> web_processes_of(pid_t parent) {
    std::vector<pid_t> found;
    for (auto& entry : fs::directory_iterator("/proc")) {
        std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;  // not a process
        // A process may end between the listing and this read; the line then can't be read and the
        // entry is skipped. The kernel keeps only 15 characters of a name, which is why the name
        // searched for lacks its last letter.
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        // "pid (comm) state ppid ...": the name may hold spaces, so it is read up to its last ')'
        if (!std::getline(stat, line) || line.find("(WebKitWebProces)") == std::string::npos) continue;
        // After the last ')' come the state and the parent: "412 (WebKitWebProces) S 400" gives
        // 400.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        std::string state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent) found.push_back(std::stoi(name));
    }
    return found;
}

std::string ServedApp::log_text() const { return ::testsupport::log_text(*dirs_); }

std::size_t sound_server_recordings() {
    // "index source client driver format": a virtual source's own reading of its master has no
    // client ("-") and is not a program's recording.
    auto listed = run_process({"pactl", "list", "short", "source-outputs"});
    std::istringstream lines(listed.out);
    std::size_t count = 0;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string index, source, client;
        if (fields >> index >> source >> client && client != "-") ++count;
    }
    return count;
}

Tone::Tone(const std::string& sink, int freq, const fs::path& log_dir)
    : child_({"ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
              "sine=frequency=" + std::to_string(freq) + ":sample_rate=44100", "-af", "volume=0.5", "-f", "pulse",
              "-device", sink, "tone" + std::to_string(freq)},
             {}, log_dir) {
    // The player names its stream after its output ("tone440").
    const std::string stream = "media.name = \"tone" + std::to_string(freq) + "\"";
    // Waits until the sound server lists the stream, so a test does not measure before the player
    // has connected. The closing quote in the pattern keeps tone44 from matching tone440.
    if (!eventually([&] { return run_process({"pactl", "list", "sink-inputs"}).out.find(stream) != std::string::npos; }))
        throw std::runtime_error("the tone player's stream never came: " + child_.stderr_text());
}

SpeakersClock::SpeakersClock(const fs::path& log_dir)
    : child_({"parec", "--device=speakers.monitor", "--format=s16le", "--rate=" + std::to_string(kRate), "--channels=1", "--raw",
              "--latency-msec=50"},
             {}, log_dir) {}

// Time is counted in recorded sound, not by the wall clock: samples are 2 bytes each, so 6 * kRate
// bytes make 3 seconds. The whole-number division drops a half-written sample.
double SpeakersClock::seconds() const { return static_cast<double>(child_.stdout_bytes() / 2) / kRate; }

// The kernel gives these sizes in kB, so 2048 becomes 2097152 bytes. The rest of each line is
// skipped to bring the next key to the front, and a process that has gone leaves the defaults.
Memory memory_of(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    Memory m;
    std::string key;
    while (status >> key) {
        std::uint64_t kb = 0;
        if (key == "VmRSS:" && status >> kb) m.rss = kb * 1024;
        else if (key == "VmHWM:" && status >> kb) m.peak = kb * 1024;
        status.ignore(1 << 20, '\n');
    }
    return m;
}

}  // namespace testsupport
