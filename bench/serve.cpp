// The browser front end's HTTP server: call latency on a reused connection, the same while 100
// slow clients (one header line every 2 s, reconnecting when refused) and 100 event streams are
// open, and time to the first byte and peak memory for a 1 GiB file without Range. Then what
// hostile local clients may hold, each against a fresh server that starts with the soft
// descriptor limit of a desktop session (1 024) under a 4 GiB address-space cap: 800 clients that
// never read the largest page asset, 1 100 idle connections reopened as they close, 30 MiB of
// events to 50 stalled streams, 200 calls on a pipe whose clients left, /dev/zero, and four
// 60 MiB bodies at once.
//
//   bench_serve [calls]     (default: 200 calls per measurement)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/assets.hpp"
#include "tests/support/raw_http.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testsupport::RawConnection;
using testsupport::raw_request;

namespace {

// Measures lexora --serve from outside, as a child process reached over raw loopback connections.
// Served starts it in a directory tree of its own, takes the port from its first line of output
// and reads its memory, threads and descriptors from /proc; the destructor ends it and deletes the
// tree. The token goes to the child through its environment and comes back in the calls'
// Authorization header. main times calls on one server, first quiet and then loaded, and downloads
// a large file from it. The later scenarios each start a limited server, and all but the /dev/zero
// one time ordinary calls under the load.
const std::string kToken = "benchtoken";

struct Served {
    pid_t pid = -1;
    int port = 0;
    fs::path root;
    // `limited`: started as a desktop session would (soft descriptor limit 1 024) and under an
    // address-space cap, so a regression cannot take the machine's memory.
    explicit Served(bool limited = false) {
        static int serial = 0;
        // The process id keeps parallel runs apart, and serial keeps the servers of one run apart:
        // main's first server is still up when the limited ones start.
        root = fs::temp_directory_path() / ("lexora-bench-serve-" + std::to_string(getpid()) + "-" + std::to_string(++serial));
        for (auto d : {"config", "data", "cache", "runtime", "tmp", "home"}) fs::create_directories(root / d);
        // The XDG specification wants the runtime directory to be accessible to its owner alone.
        fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            // Set between fork and exec, so only the child sees them: its configuration, data and
            // home lie under root instead of the user's own directories.
            setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
            setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
            setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
            setenv("XDG_STATE_HOME", (root / "state").c_str(), 1);
            setenv("TMPDIR", (root / "tmp").c_str(), 1);
            setenv("HOME", (root / "home").c_str(), 1);
            setenv("LEXORA_SERVE_TOKEN", kToken.c_str(), 1);
            if (limited) {
                // Soft and hard limit are both 4 GiB, so an unprivileged server cannot raise the
                // cap again.
                rlimit space{4ull << 30, 4ull << 30};
                setrlimit(RLIMIT_AS, &space);
                rlimit descriptors{};
                getrlimit(RLIMIT_NOFILE, &descriptors);
                // main has raised this process's soft limit and a fork inherits it, so it is
                // lowered again here. The hard limit stays as it was, which leaves the server free
                // to raise its own.
                descriptors.rlim_cur = 1024;
                setrlimit(RLIMIT_NOFILE, &descriptors);
            }
            std::string path = std::string(LEXORA_BUILD_DIR) + "/lexora";
            execl(path.c_str(), path.c_str(), "--serve", nullptr);
            // Runs only if execl fails; the parent then finds no address in the output and throws.
            _exit(127);
        }
        // With the parent's copy of the write end closed, a child that exits early gives end of
        // file instead of a read that never returns.
        close(out[1]);
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        auto at = line.find("127.0.0.1:");
        if (at == std::string::npos) throw std::runtime_error("lexora --serve did not start: " + line);
        port = std::stoi(line.substr(at + 10));
    }
    ~Served() {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        fs::remove_all(root);
    }
    // Walks the file word by word and reads a number only after the word equal to `name`, which
    // must include the colon. "VmRSS:" followed by "51200 kB" gives 51200. A missing entry or a
    // process that is gone gives 0.
    std::uint64_t status_value(const std::string& name) const {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string key;
        std::uint64_t value = 0;
        while (status >> key)
            if (key == name && status >> value) return value;
        return 0;
    }
    // The kernel reports these sizes in KiB, hence the factor of 1024.
    std::uint64_t peak_memory() const { return status_value("VmHWM:") * 1024; }
    std::uint64_t memory() const { return status_value("VmRSS:") * 1024; }
    std::uint64_t threads() const { return status_value("Threads:"); }
    std::uint64_t descriptors() const {
        std::error_code ec;
        // With an error code, a directory that cannot be opened gives 0 instead of an exception.
        auto entries = fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec);
        return ec ? 0 : static_cast<std::uint64_t>(std::distance(entries, fs::directory_iterator()));
    }
};

std::map<std::string, std::string> auth() { return {{"Authorization", "Bearer " + kToken}}; }

// Milliseconds of `calls` get_commit_hash calls on one reused connection, sorted.
std::vector<double> call_latencies(int port, int calls) {
    RawConnection c(port);
    std::string request = raw_request("POST", "/ipc/invoke", port, auth(),
                                      R"({"window":"main","cmd":"get_commit_hash","args":{}})");
    std::vector<double> ms;
    for (int i = 0; i < calls; ++i) {
        auto start = Clock::now();
        // A failed call throws instead of being left out, because a dropped sample would make the
        // percentiles look better than they were.
        if (!c.send(request) || !c.read_reply(std::chrono::seconds(30))) throw std::runtime_error("a call failed");
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms;
}

double mib(std::uint64_t after, std::uint64_t before) {
    // Converted before subtracting, since memory can fall and an unsigned difference would wrap:
    // 50 MiB after 60 MiB gives -10.
    return (static_cast<double>(after) - static_cast<double>(before)) / (1 << 20);
}

// Milliseconds of one get_commit_hash call on a fresh connection (-1: no answer within 30 s).
double one_call(int port) {
    // The clock starts before the connection is made, so connecting is part of the result.
    auto start = Clock::now();
    RawConnection c(port);
    c.send(raw_request("POST", "/ipc/invoke", port, auth(), R"({"window":"main","cmd":"get_commit_hash","args":{}})"));
    auto reply = c.read_reply(std::chrono::seconds(30));
    // A reply with a status other than 200 counts as no answer too.
    if (!reply || reply->status != 200) return -1;
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The slowest of `n` calls made one after another with `pause` between them (-1: one got no answer).
double slowest_call(int port, int n, std::chrono::milliseconds pause = std::chrono::milliseconds(0)) {
    double slowest = 0;
    for (int i = 0; i < n; ++i) {
        double ms = one_call(port);
        // One unanswered call ends the series, and the callers print the -1 in place of a time.
        if (ms < 0) return -1;
        slowest = std::max(slowest, ms);
        std::this_thread::sleep_for(pause);
    }
    return slowest;
}

// Both values are pasted in unescaped: `args` must already be valid JSON, and `cmd` must not need
// escaping.
std::string invoke_body(const std::string& cmd, const std::string& args) {
    return R"({"window":"main","cmd":")" + cmd + R"(","args":)" + args + "}";
}

// Expects a sorted, non-empty list, since the figures are read by position. 200 samples give the
// median at index 100 and p99 at 198; with 20 samples p99 is index 19, the same as the maximum.
void report(const char* what, const std::vector<double>& ms) {
    std::printf("%-58s median %7.3f ms   p99 %7.3f ms   max %7.3f ms\n", what, ms[ms.size() / 2],
                ms[ms.size() * 99 / 100], ms.back());
}

// 100 clients that send one header line every 2 s and never finish their head; a refused one
// comes back at once.
class SlowClients {
public:
    explicit SlowClients(int port) : port_(port) {
        // Started in the constructor's body, when stop_ is already initialised. The connections
        // belong to the thread's function and go away when it returns.
        thread_ = std::thread([this] {
            std::vector<std::unique_ptr<RawConnection>> clients;
            auto open = [&] {
                auto c = std::make_unique<RawConnection>(port_);
                c->send("GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port_) + "\r\n");
                return c;
            };
            for (int i = 0; i < 100; ++i) clients.push_back(open());
            while (!stop_) {
                for (auto& c : clients) {
                    // POLLIN is also raised at end of stream, so a poll that does not wait notices
                    // an error reply as well as a plain close, without holding up the other
                    // clients.
                    pollfd p{c->fd(), POLLIN, 0};
                    if (::poll(&p, 1, 0) > 0 || !c->send("X-Slow: 1\r\n")) c = open();  // refused: again
                }
                // The two seconds are slept in slices of 100 ms, so the destructor does not have
                // to wait out a whole pause.
                for (int i = 0; i < 20 && !stop_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    ~SlowClients() {
        // The flag has to be set before the join, or the thread would loop on and the join would
        // never return.
        stop_ = true;
        thread_.join();
    }

private:
    int port_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// ---- what hostile clients may hold ----

void unread_asset_answers() {
    Served app(true);
    std::size_t count = 0;
    const shell::Asset* table = shell::embedded_assets(count);
    // The asset table is linked into this program as well, so the largest asset is picked here
    // without asking the server. The table must not be empty, because the result is dereferenced.
    const shell::Asset& largest = *std::max_element(table, table + count, [](auto& a, auto& b) { return a.size < b.size; });
    std::uint64_t before = app.peak_memory();
    std::vector<std::unique_ptr<RawConnection>> clients;
    for (int i = 0; i < 800; ++i) {
        clients.push_back(std::make_unique<RawConnection>(app.port, 4096));
        std::map<std::string, std::string> headers;
        if (i % 2) headers["Accept-Encoding"] = "gzip";  // half take it compressed, half plain
        clients.back()->send(raw_request("GET", "/" + std::string(largest.key), app.port, headers));
    }
    std::this_thread::sleep_for(std::chrono::seconds(1));
    double slowest = slowest_call(app.port, 20);
    std::printf("800 clients never reading %s (%.1f MiB): memory %+.1f MiB at peak, slowest of 20 calls %.1f ms\n",
                std::string(largest.key).c_str(), largest.size / double(1 << 20), mib(app.peak_memory(), before), slowest);
}

void idle_connections() {
    Served app(true);
    std::atomic<bool> stop{false};
    // The crowd has its own thread so that it goes on reopening connections while the calls are
    // timed here. Only that thread touches `idle`; `stop` is the one value written on one side and
    // read on the other.
    std::thread crowd([&] {
        std::vector<std::unique_ptr<RawConnection>> idle;
        for (int i = 0; i < 1100; ++i) idle.push_back(std::make_unique<RawConnection>(app.port));
        while (!stop) {
            for (auto& c : idle) {
                pollfd p{c->fd(), POLLIN, 0};
                if (::poll(&p, 1, 0) > 0) c = std::make_unique<RawConnection>(app.port);  // closed: again
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    std::this_thread::sleep_for(std::chrono::seconds(2));
    // The pauses stretch the 30 calls over at least 9 s, so they meet many rounds of reopening
    // instead of one moment.
    double slowest = slowest_call(app.port, 30, std::chrono::milliseconds(300));
    stop = true;
    crowd.join();
    std::printf("1 100 idle connections reopened as they close: slowest of 30 calls %.1f ms, soft descriptor limit %s\n",
                slowest, [&] {
                    // Read while the server still runs, to show whether it has raised the soft
                    // limit it started with.
                    std::ifstream limits("/proc/" + std::to_string(app.pid) + "/limits");
                    std::string line;
                    // In this table the soft limit starts at column 26, after the padded name, and
                    // ends at the next blank.
                    while (std::getline(limits, line))
                        if (line.rfind("Max open files", 0) == 0) return line.substr(26, line.find(' ', 26) - 26);
                    return std::string("?");
                }().c_str());
}

void stalled_streams() {
    Served app(true);
    // Two baselines: the present size for what remains after the wait, and the high-water mark for
    // the peak.
    std::uint64_t before = app.memory(), peak_before = app.peak_memory();
    std::vector<std::unique_ptr<RawConnection>> streams;
    for (int i = 0; i < 50; ++i) {
        streams.push_back(std::make_unique<RawConnection>(app.port, 4096));
        streams.back()->send(raw_request("GET", "/ipc/events?window=main", app.port, auth()));
        // Waiting for the reply's head makes sure the stream is open before the first event is
        // emitted. The stream is not read again until closed_by_peer.
        streams.back()->read_reply(std::chrono::seconds(30), true);
    }
    // A JSON string of 1 MiB between its quotes; emitted 30 times, it makes the 30 MiB.
    std::string payload = "\"" + std::string(1 << 20, 'e') + "\"";
    auto start = Clock::now();
    for (int i = 0; i < 30; ++i) {
        RawConnection c(app.port);
        c.send(raw_request("POST", "/ipc/emit", app.port, auth(), R"({"window":"main","event":"large","payload":)" + payload + "}"));
        c.read_reply(std::chrono::seconds(30));
    }
    double slowest = slowest_call(app.port, 5);
    int ended = 0;
    for (auto& s : streams) ended += s->closed_by_peer(std::chrono::seconds(20)) ? 1 : 0;
    double took = std::chrono::duration<double>(Clock::now() - start).count();
    // Waits out what is left of 20 s since the first emit, so the memory that remains is read at a
    // comparable moment. If 6.4 s have passed, that is cut to 6 and the wait is 14 s; from 20 s on
    // there is no wait.
    std::this_thread::sleep_for(std::chrono::seconds(std::max(0, 20 - static_cast<int>(took))));
    std::printf("30 MiB of events to 50 stalled streams: %d ended within %.1f s, memory %+.1f MiB at peak, %+.1f MiB 20 s "
                "after, slowest call meanwhile %.1f ms\n",
                ended, took, mib(app.peak_memory(), peak_before), mib(app.memory(), before), slowest);
}

void calls_whose_clients_left() {
    Served app(true);
    one_call(app.port);
    std::this_thread::sleep_for(std::chrono::seconds(11));  // the start-up's threads have ended
    std::uint64_t threads = app.threads(), descriptors = app.descriptors();
    fs::path fifo = app.root / "home" / "pipe";
    // Nothing here opens the pipe for writing, so a plain blocking open for reading would wait
    // without end and hold the thread that made it.
    mkfifo(fifo.c_str(), 0600);
    for (int i = 0; i < 200; ++i) {
        // The connection lasts for one pass of the loop and no reply is read, so the client is
        // gone while its call may still be waiting on the pipe.
        RawConnection c(app.port);
        c.send(raw_request("POST", "/ipc/invoke", app.port, auth(),
                           invoke_body("plugin:fs|read_text_file", R"({"path":")" + fifo.string() + R"("})")));
    }
    double slowest = slowest_call(app.port, 5);
    // Time for abandoned calls to be cleared away before threads and descriptors are counted
    // again; counts near the earlier ones mean that nothing piled up.
    std::this_thread::sleep_for(std::chrono::seconds(15));
    std::printf("200 calls on a pipe whose clients left: 15 s later threads %llu → %llu, descriptors %llu → %llu, "
                "slowest call meanwhile %.1f ms\n",
                static_cast<unsigned long long>(threads), static_cast<unsigned long long>(app.threads()),
                static_cast<unsigned long long>(descriptors), static_cast<unsigned long long>(app.descriptors()), slowest);
}

void endless_file() {
    Served app(true);
    std::uint64_t before = app.peak_memory();
    auto start = Clock::now();
    RawConnection c(app.port);
    // /dev/zero has no end, so reading it to the end of file would grow memory up to the cap.
    c.send(raw_request("POST", "/ipc/invoke", app.port, auth(), invoke_body("plugin:fs|read_file", R"({"path":"/dev/zero"})")));
    auto reply = c.read_reply(std::chrono::seconds(30));
    double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // Only a body with this phrase counts as refused; other replies, and silence for 30 s, print
    // as NOT refused.
    std::printf("read_file of /dev/zero: answered in %.1f ms (%s), memory %+.1f MiB at peak\n", ms,
                reply && reply->body.find("not a regular file") != std::string::npos ? "refused" : "NOT refused",
                mib(app.peak_memory(), before));
}

void large_bodies_at_once() {
    Served app(true);
    std::uint64_t before = app.peak_memory();
    // Builds one valid JSON array of about 21 million empty objects. Each takes three bytes as
    // text with its comma, but parsed into a tree it can take far more. The last object is added
    // without a comma, which brings the total to one byte over 60 MiB.
    std::string body = "[";
    while (body.size() < (60u << 20) - 3) body += "{},";
    body += "{}]";
    std::string head = "POST /ipc/invoke HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(app.port) +
                       "\r\nAuthorization: Bearer " + kToken + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    std::vector<int> statuses(4);
    std::vector<std::thread> senders;
    for (int i = 0; i < 4; ++i)
        senders.emplace_back([&, i] {
            RawConnection c(app.port);
            // The body is sent from a second thread so that the reply can be read meanwhile: a
            // server may answer before it has taken the whole body.
            std::thread writer([&] { c.send(head + body); });
            auto reply = c.read_reply(std::chrono::seconds(120));
            // The writer uses `c` by reference, so it must end before the connection goes out of
            // scope.
            writer.join();
            // Each sender writes its own element and the vector is read after the joins, so no
            // lock is needed. 0 stands for no reply.
            statuses[i] = reply ? reply->status : 0;
        });
    // A head start, so that the bodies are on their way when the calls are timed.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    double slowest = slowest_call(app.port, 5, std::chrono::milliseconds(200));
    for (auto& t : senders) t.join();
    std::printf("four 60 MiB bodies at once: answered %d %d %d %d, memory %+.1f MiB at peak, slowest call meanwhile %.1f ms\n",
                statuses[0], statuses[1], statuses[2], statuses[3], mib(app.peak_memory(), before), slowest);
}

}  // namespace

int main(int argc, char** argv) {
    int calls = argc > 1 ? std::atoi(argv[1]) : 200;
    rlimit descriptors{};
    getrlimit(RLIMIT_NOFILE, &descriptors);
    descriptors.rlim_cur = descriptors.rlim_max;  // this process holds thousands of connections
    setrlimit(RLIMIT_NOFILE, &descriptors);
    Served app;
    report("reused connection, quiet server", call_latencies(app.port, calls));
    {
        std::vector<std::unique_ptr<RawConnection>> streams;
        for (int i = 0; i < 100; ++i) {
            streams.push_back(std::make_unique<RawConnection>(app.port));
            streams.back()->send(raw_request("GET", "/ipc/events?window=main", app.port, auth()));
            streams.back()->read_reply(std::chrono::seconds(30), true);
        }
        // The slow clients and the streams both last until the end of this block, so the two
        // measurements below share the same load and the file download runs after it has gone.
        SlowClients slow(app.port);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        report("reused connection, 100 slow clients + 100 event streams", call_latencies(app.port, calls));
        std::vector<double> fresh;
        for (int i = 0; i < 20; ++i) fresh.push_back(call_latencies(app.port, 1)[0]);
        std::sort(fresh.begin(), fresh.end());
        report("new connection, 100 slow clients + 100 event streams", fresh);
    }

    fs::path file = app.root / "home" / "big.wav";
    const std::uint64_t size = 1ull << 30;
    int fd = ::open(file.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0600);
    // ftruncate makes a sparse file: it reads as 1 GiB of zeros without that much being written to
    // disk first.
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) return 1;
    ::close(fd);
    std::string encoded;
    // Percent-encodes the path, slashes included, so it travels as one segment: "/tmp/a" becomes
    // "%2Ftmp%2Fa". The unsigned type matters because isalnum is undefined for negative values.
    for (unsigned char ch : file.string()) {
        char hex[4];
        if (std::isalnum(ch) || ch == '.' || ch == '-' || ch == '_') encoded += static_cast<char>(ch);
        else {
            std::snprintf(hex, sizeof hex, "%%%02X", ch);
            encoded += hex;
        }
    }
    std::uint64_t peak_before = app.peak_memory();
    RawConnection c(app.port);
    auto start = Clock::now();
    c.send(raw_request("GET", "/asset/" + encoded, app.port, auth()));
    // Reads only the head, so the time taken next is that of the first bytes; skip_bytes then
    // counts the body.
    auto head = c.read_reply(std::chrono::seconds(60), true);
    double first_byte = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::uint64_t got = head ? c.skip_bytes(size, std::chrono::seconds(600)) : 0;
    double all = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("1 GiB file without Range: first byte %.1f ms, %llu bytes in %.2f s, peak memory %+.1f MiB\n",
                first_byte, static_cast<unsigned long long>(got), all, mib(app.peak_memory(), peak_before));
    // A body that came up short ends the run with status 1, before the remaining scenarios start.
    if (got != size) return 1;

    unread_asset_answers();
    idle_connections();
    stalled_streams();
    calls_whose_clients_left();
    endless_file();
    large_bodies_at_once();
    return 0;
}
