// Where the time goes between Record and a capture's first audio, and between Stop and its last:
// the session's microphone and the output sink's monitor are opened as a recording opens them,
// round after round, and the moments of each step are printed (milliseconds from the request),
// with the sound server's own view of each stream (its buffer and source latency). With "suspend",
// the devices are left to fall asleep between rounds (module-suspend-on-idle, as on a desktop), so
// each round also pays for waking them. With "tones", a tone plays into each device, as in a call.
// Run inside scripts/with-session: bench_recording_latency [rounds] [suspend|tones]
//
// Measured on the session's virtual devices (null sinks): 1.5 to 2.1 s from play to the first
// buffer, in every mode, while nothing else records them; 1 to 18 ms while another low-latency
// record stream already runs on them (parec --latency-msec=10). An idle null sink renders in
// blocks of up to 2 s and takes a new stream's small latency only at its next block. At Stop the
// last buffer comes within 20 ms, and each capture holds its time from first audio to Stop
// within +3 to +104 ms.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "src/audio/capture_stream.hpp"
#include "src/audio/pulse_devices.hpp"

using namespace lexora::audio;
using Clock = std::chrono::steady_clock;

extern char** environ;

namespace {

pid_t play_tone(const char* sink, int freq) {
    std::string src = "sine=frequency=" + std::to_string(freq) + ":sample_rate=44100:duration=600";
    const char* argv[] = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i", src.c_str(),
                          "-f", "pulse", "-device", sink, "tone", nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
    return pid;
}

std::string run(const std::vector<std::string>& args) {
    std::string cmd;
    for (auto& a : args) cmd += "'" + a + "' ";
    std::string out;
    if (FILE* p = ::popen((cmd + "2>&1").c_str(), "r")) {
        char buf[4096];
        while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
        ::pclose(p);
    }
    return out;
}

// The lines of `pactl list source-outputs` that tell a stream's latencies.
std::string server_view() {
    std::string out, all = run({"pactl", "list", "source-outputs"});
    std::size_t at = 0;
    while ((at = all.find("Latency", at)) != std::string::npos) {
        std::size_t line = all.rfind('\n', at) + 1, end = all.find('\n', at);
        out += "      " + all.substr(line + all.substr(line).find_first_not_of(" \t"), end - line) + "\n";
        at = end;
    }
    return out;
}

struct Capture {
    std::string name;
    std::uint32_t bytes_per_second = 0;
    std::atomic<std::int64_t> first_ns{0}, last_ns{0};
    std::atomic<std::uint64_t> bytes{0}, buffers{0};
    std::atomic<std::uint64_t> first_bytes{0};
};

std::int64_t ns_since(Clock::time_point t0) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
}
double ms(std::int64_t ns) { return static_cast<double>(ns) / 1e6; }

}  // namespace

int main(int argc, char** argv) {
    int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
    bool suspend = argc > 2 && std::strcmp(argv[2], "suspend") == 0;
    bool tones = argc > 2 && std::strcmp(argv[2], "tones") == 0;
    if (!std::getenv("PULSE_SERVER")) {
        std::fprintf(stderr, "run inside scripts/with-session\n");
        return 2;
    }
    std::string module;
    if (suspend) module = run({"pactl", "load-module", "module-suspend-on-idle", "timeout=1"});
    std::vector<pid_t> players;
    if (tones) {
        players.push_back(play_tone("mic_feed", 440));
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        players.push_back(play_tone("speakers", 1000));
        std::this_thread::sleep_for(std::chrono::seconds(2));
    }
    const double record_seconds = 3;
    for (int round = 1; round <= rounds; ++round) {
        if (suspend) std::this_thread::sleep_for(std::chrono::seconds(3));
        std::string states = run({"pactl", "list", "short", "sources"});
        auto t0 = Clock::now();
        DeviceSnapshot snap = enumerate_devices();
        double enumerated = ms(ns_since(t0));
        std::vector<const AudioEndpoint*> chosen;
        for (auto& e : snap.endpoints)
            if ((e.is_input && e.server_name == "microphone") || (!e.is_input && e.server_name == "speakers")) chosen.push_back(&e);
        std::vector<std::unique_ptr<Capture>> captures;
        std::vector<std::unique_ptr<CaptureStream>> streams;
        std::printf("round %d%s: devices enumerated at %.1f ms\n", round, suspend ? " (devices asleep)" : "", enumerated);
        for (auto* e : chosen) {
            StreamConfig cfg = default_config(*e, e->is_input);
            auto c = std::make_unique<Capture>();
            c->name = e->is_input ? "microphone" : "speakers (monitor)";
            c->bytes_per_second = cfg.sample_rate * cfg.channels * (cfg.bits / 8);
            Capture* cp = c.get();
            auto stream = build_input_stream(*e, cfg, [cp, t0](const void*, std::size_t bytes) {
                std::int64_t now = ns_since(t0);
                std::int64_t none = 0;
                if (cp->first_ns.compare_exchange_strong(none, now)) cp->first_bytes = bytes;
                cp->last_ns = now;
                cp->bytes += bytes;
                ++cp->buffers;
            }, [](const std::string& m) { std::fprintf(stderr, "stream error: %s\n", m.c_str()); });
            double built = ms(ns_since(t0));
            stream->play();
            std::printf("  %-20s built at %7.1f ms, playing at %7.1f ms\n", c->name.c_str(), built, ms(ns_since(t0)));
            streams.push_back(std::move(stream));
            captures.push_back(std::move(c));
        }
        double answered = ms(ns_since(t0));
        while (true) {
            bool all = true;
            for (auto& c : captures) all = all && c->first_ns.load() != 0;
            if (all || ns_since(t0) > 10'000'000'000) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        for (auto& c : captures)
            std::printf("  %-20s first audio at %7.1f ms (%+.1f ms after all streams played), first buffer %.1f ms of audio\n",
                        c->name.c_str(), ms(c->first_ns), ms(c->first_ns) - answered,
                        1000.0 * static_cast<double>(c->first_bytes) / c->bytes_per_second);
        std::this_thread::sleep_for(std::chrono::duration<double>(record_seconds));
        std::printf("    sound server's view:\n%s", server_view().c_str());
        std::int64_t stop_ns = ns_since(t0);
        for (auto& s : streams) s->pause();
        std::int64_t paused_ns = ns_since(t0);
        streams.clear();
        std::printf("  stop at %.1f ms, every stream paused %.1f ms later\n", ms(stop_ns), ms(paused_ns - stop_ns));
        for (auto& c : captures) {
            double span = ms(stop_ns - c->first_ns) / 1000;
            double held = static_cast<double>(c->bytes) / c->bytes_per_second;
            std::printf("  %-20s last audio %+.1f ms from stop; %.3f s of audio for %.3f s from its first audio to stop "
                        "(%+.0f ms), %.1f buffers a second\n",
                        c->name.c_str(), ms(c->last_ns - stop_ns), held, span, (held - span) * 1000,
                        static_cast<double>(c->buffers) / span);
        }
        (void)states;
    }
    if (suspend && !module.empty()) run({"pactl", "unload-module", module.substr(0, module.find('\n'))});
    for (pid_t p : players)
        if (p > 0) {
            ::kill(p, SIGTERM);
            ::waitpid(p, nullptr, 0);
        }
    return 0;
}
