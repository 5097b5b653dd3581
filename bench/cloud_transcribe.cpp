// Cloud transcription throughput: a one-hour and a ten-hour generated recording through the whole
// pipeline against the loopback peer (no poll delay), against the baseline of the same ffmpeg
// preparation command alone plus `curl -T` of the prepared bytes to the same peer.
// Prints the wall times, the ratio and the process's peak resident memory during the run.
//
//   bench_cloud_transcribe [hours...]     (default: 1 10)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "src/cloud/pipeline.hpp"
#include "src/process.hpp"
#include "src/tools.hpp"

using namespace lexora;
using namespace lexora::cloud;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Makes a tone recording of each requested length and times two ways of getting it to a loopback
// server: ffmpeg and curl as separate processes, then run_cloud_transcription inside this process.
// Peer starts that server as a child and learns its port from the first line it prints; the
// request URLs start from base() or from the server's own reply. run and run_out throw on a
// non-zero exit, so a failed step ends the benchmark instead of yielding a time. The memory mark
// is reset just before the pipeline and read just after it, and Quiet drops the progress reports.
struct Peer {
    pid_t pid = -1;
    int port = 0;
    Peer() {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe");
        pid = fork();
        if (pid == 0) {
            dup2(out[1], 1);
            close(out[0]);
            std::string path = std::string(LEXORA_BUILD_DIR) + "/tests/peer_cloud";
            execl(path.c_str(), path.c_str(), nullptr);
            // Reached only when execl fails. _exit leaves out the exit handlers and buffered
            // output copied from the parent, which then reads end of file and throws for want of
            // an address.
            _exit(127);
        }
        // The parent gives up its copy of the write end; with it open, the read below would never
        // see end of file from a child that died.
        close(out[1]);
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
        close(out[0]);
        auto at = line.find("127.0.0.1:");
        if (at == std::string::npos) throw std::runtime_error("peer_cloud did not start: " + line);
        port = std::stoi(line.substr(at + 10));
    }
    ~Peer() {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
};

void run(const std::vector<std::string>& argv) {
    ProcessSpec job;
    job.argv = argv;
    auto outcome = run_process(job);
    if (outcome.exit_code != 0) throw std::runtime_error(argv[0] + " failed: " + outcome.err);
}

std::string run_out(const std::vector<std::string>& argv) {
    ProcessSpec job;
    job.argv = argv;
    job.keep_stdout = true;
    auto outcome = run_process(job);
    if (outcome.exit_code != 0) throw std::runtime_error(argv[0] + " failed: " + outcome.err);
    return outcome.out;
}

// VmHWM is the kernel's high-water mark of resident memory in KiB. stol skips the padding before
// the number and stops at the unit; -1 means the line was not found.
long peak_rss_kib() {
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
    return -1;
}

// On Linux, writing 5 here lowers VmHWM to the present resident size. Otherwise the peak of a
// ten-hour input would still show for a one-hour input run after it.
void reset_peak_rss() { std::ofstream("/proc/self/clear_refs") << "5"; }

struct Quiet : TranscribeReporter {
    void stage(const std::string&) override {}
    void progress(double) override {}
    void segment(const Segment&) override {}
};

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

int main(int argc, char** argv) {
    std::vector<int> hours;
    for (int i = 1; i < argc; ++i) hours.push_back(std::atoi(argv[i]));
    if (hours.empty()) hours = {1, 10};
    auto ffmpeg = find_ffmpeg();
    if (!ffmpeg) {
        std::fprintf(stderr, "ffmpeg not found\n");
        return 1;
    }
    fs::path work = fs::temp_directory_path() / ("lexora-bench-" + random_name());
    fs::create_directories(work);
    // Set before Peer forks, so the server inherits it and temporary files that follow TMPDIR land
    // under work, which is deleted at the end.
    setenv("TMPDIR", work.c_str(), 1);
    Peer peer;
    run({"curl", "-s", "-X", "POST", "-d", R"({"discard_data":true})", peer.base() + "/_peer/config"});

    CloudTimings timings;
    timings.poll_fast = timings.poll_slow = std::chrono::milliseconds(0);
    CloudClient client = build_cloud_client(peer.base() + "/api", timings);

    std::printf("%-6s %12s %12s %8s %14s\n", "input", "baseline_s", "pipeline_s", "ratio", "peak_rss_MiB");
    for (int h : hours) {
        fs::path input = work / ("input-" + std::to_string(h) + "h.wav");
        // One byte per sample at 8000 samples a second makes an hour 28.8 MB. The file is made
        // before either clock starts.
        run({ffmpeg->string(), "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
             "sine=frequency=220:sample_rate=8000", "-t", std::to_string(h * 3600), "-c:a", "pcm_u8", input.string()});

        // baseline: the preparation command alone, then one curl -T of the prepared bytes
        fs::path prepared = work / "baseline.ogg";
        auto t0 = Clock::now();
        run({ffmpeg->string(), "-hide_banner", "-loglevel", "error", "-y", "-i", ffmpeg_file_arg(input), "-map", "0:a:0", "-vn",
             "-ac", "1", "-ar", "16000", "-c:a", "libopus", "-b:a", "32k", "-application", "voip", ffmpeg_file_arg(prepared)});
        std::string created = run_out({"curl", "-s", "-X", "POST", "-d", R"({"parts":[{}]})", peer.base() + "/api/cloud/jobs"});
        // Takes the first http URL in the JSON reply, up to the quote that closes its string.
        auto url_at = created.find("http://");
        std::string url = created.substr(url_at, created.find('"', url_at) - url_at);
        auto size = fs::file_size(prepared);
        // The last position in Content-Range is inclusive: 1000 bytes are sent as "bytes
        // 0-999/1000".
        run({"curl", "-s", "-o", "/dev/null", "-T", prepared.string(), "-H",
             "Content-Range: bytes 0-" + std::to_string(size - 1) + "/" + std::to_string(size), url});
        double baseline = seconds_since(t0);
        fs::remove(prepared);

        // the whole pipeline
        std::atomic<bool> cancel{false};
        Quiet reporter;
        CloudJobInfo info;
        CloudCredentials credentials{std::nullopt, "bench-device"};
        reset_peak_rss();
        auto t1 = Clock::now();
        auto result = run_cloud_transcription(client, credentials, CloudJobParams{input, "es-US", false, {}}, cancel, reporter, info);
        double pipeline = seconds_since(t1);
        long peak = peak_rss_kib();
        // Other outcomes throw, so a run that stopped early is not printed as a fast one.
        if (!std::holds_alternative<TranscriptFile>(result)) throw std::runtime_error("the run did not finish");
        std::printf("%-6s %12.2f %12.2f %8.3f %14.1f   (%llu bytes uploaded)\n", (std::to_string(h) + "h").c_str(), baseline,
                    pipeline, pipeline / baseline, peak / 1024.0, static_cast<unsigned long long>(info.size_bytes));
        std::fflush(stdout);
        // Removed before the next length, so that only one input takes up disk space at a time.
        fs::remove(input);
    }
    fs::remove_all(work);
    return 0;
}
