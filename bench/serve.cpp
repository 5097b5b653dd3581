// The browser front end's HTTP server: call latency on a reused connection, the same while 100
// slow clients (one header line every 2 s, reconnecting when refused) and 100 event streams are
// open, and time to the first byte and peak memory for a 1 GiB file without Range.
//
//   bench_serve [calls]     (default: 200 calls per measurement)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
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

#include "tests/support/raw_http.hpp"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testsupport::RawConnection;
using testsupport::raw_request;

namespace {

const std::string kToken = "benchtoken";

struct Served {
    pid_t pid = -1;
    int port = 0;
    fs::path root;
    Served() {
        root = fs::temp_directory_path() / ("lexora-bench-serve-" + std::to_string(getpid()));
        for (auto d : {"config", "data", "cache", "runtime", "tmp", "home"}) fs::create_directories(root / d);
        fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
            setenv("XDG_DATA_HOME", (root / "data").c_str(), 1);
            setenv("XDG_CACHE_HOME", (root / "cache").c_str(), 1);
            setenv("XDG_RUNTIME_DIR", (root / "runtime").c_str(), 1);
            setenv("TMPDIR", (root / "tmp").c_str(), 1);
            setenv("HOME", (root / "home").c_str(), 1);
            setenv("LEXORA_SERVE_TOKEN", kToken.c_str(), 1);
            std::string path = std::string(LEXORA_BUILD_DIR) + "/lexora";
            execl(path.c_str(), path.c_str(), "--serve", nullptr);
            _exit(127);
        }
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
    std::uint64_t peak_memory() const {
        std::ifstream status("/proc/" + std::to_string(pid) + "/status");
        std::string key;
        std::uint64_t kb = 0;
        while (status >> key)
            if (key == "VmHWM:" && status >> kb) return kb * 1024;
        return 0;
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
        if (!c.send(request) || !c.read_reply(std::chrono::seconds(30))) throw std::runtime_error("a call failed");
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    return ms;
}

void report(const char* what, const std::vector<double>& ms) {
    std::printf("%-58s median %7.3f ms   p99 %7.3f ms   max %7.3f ms\n", what, ms[ms.size() / 2],
                ms[ms.size() * 99 / 100], ms.back());
}

// 100 clients that send one header line every 2 s and never finish their head; a refused one
// comes back at once.
class SlowClients {
public:
    explicit SlowClients(int port) : port_(port) {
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
                    pollfd p{c->fd(), POLLIN, 0};
                    if (::poll(&p, 1, 0) > 0 || !c->send("X-Slow: 1\r\n")) c = open();  // refused: again
                }
                for (int i = 0; i < 20 && !stop_; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
    }
    ~SlowClients() {
        stop_ = true;
        thread_.join();
    }

private:
    int port_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    int calls = argc > 1 ? std::atoi(argv[1]) : 200;
    Served app;
    report("reused connection, quiet server", call_latencies(app.port, calls));
    {
        std::vector<std::unique_ptr<RawConnection>> streams;
        for (int i = 0; i < 100; ++i) {
            streams.push_back(std::make_unique<RawConnection>(app.port));
            streams.back()->send(raw_request("GET", "/ipc/events?window=main", app.port, auth()));
            streams.back()->read_reply(std::chrono::seconds(30), true);
        }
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
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0) return 1;
    ::close(fd);
    std::string encoded;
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
    auto head = c.read_reply(std::chrono::seconds(60), true);
    double first_byte = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    std::uint64_t got = head ? c.skip_bytes(size, std::chrono::seconds(600)) : 0;
    double all = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("1 GiB file without Range: first byte %.1f ms, %llu bytes in %.2f s, peak memory %+.1f MiB\n",
                first_byte, static_cast<unsigned long long>(got), all,
                (static_cast<double>(app.peak_memory()) - static_cast<double>(peak_before)) / (1 << 20));
    return got == size ? 0 : 1;
}
