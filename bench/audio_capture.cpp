// CPU cost of capture: two record streams (the session's virtual microphone and the output sink's
// monitor) with tones playing, each writing its WAV file and feeding the level meter, as a
// recording does. Prints the process CPU time per second of audio. Target: under 1 % of one core.
// Run inside scripts/with-session: bench_audio_capture [seconds]
#include <sys/resource.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "src/audio/capture_stream.hpp"
#include "src/audio/level_meter.hpp"
#include "src/audio/pulse_devices.hpp"
#include "src/audio/recording.hpp"

using namespace lexora::audio;
namespace fs = std::filesystem;

extern char** environ;

static pid_t play_tone(const char* sink, int freq) {
    std::string src = "sine=frequency=" + std::to_string(freq) + ":sample_rate=44100:duration=600";
    const char* argv[] = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i", src.c_str(),
                          "-f", "pulse", "-device", sink, "bench", nullptr};
    pid_t pid;
    if (posix_spawnp(&pid, "ffmpeg", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return -1;
    return pid;
}

static double cpu_seconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 20;
    if (!std::getenv("PULSE_SERVER")) {
        std::fprintf(stderr, "run inside scripts/with-session\n");
        return 2;
    }
    pid_t tones[2] = {play_tone("mic_feed", 440), play_tone("speakers", 1000)};
    std::this_thread::sleep_for(std::chrono::seconds(1));
    DeviceSnapshot snap = enumerate_devices();
    std::vector<const AudioEndpoint*> chosen;
    for (auto& e : snap.endpoints)
        if ((e.is_input && e.server_name == "microphone") || (!e.is_input && e.server_name == "speakers")) chosen.push_back(&e);
    if (chosen.size() != 2) {
        std::fprintf(stderr, "session devices not found\n");
        return 2;
    }
    fs::path dir = fs::temp_directory_path() / ("lexora-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::atomic<int> levels{0};
    static std::atomic<long> buffers{0};
    auto level = std::make_shared<RecordLevelState>([&](float) { ++levels; });
    std::vector<std::shared_ptr<CaptureWriter>> writers;
    std::vector<std::unique_ptr<CaptureStream>> streams;
    double cpu0 = cpu_seconds();
    auto t0 = std::chrono::steady_clock::now();
    int n = 0;
    for (auto* e : chosen) {
        StreamConfig cfg = default_config(*e, e->is_input);
        fs::path path = dir / ("c" + std::to_string(n++) + ".wav");
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        auto writer = std::make_shared<CaptureWriter>(fd, WavFormat{cfg.channels, cfg.sample_rate, cfg.bits, cfg.is_float},
                                                      recording_timing().writer);
        writers.push_back(writer);
        auto stream = build_input_stream(*e, cfg, [level, writer](const void* p, std::size_t bytes) {
            ++buffers;
            on_input_data_i16(*level, *writer, static_cast<const std::int16_t*>(p), bytes / 2);
        }, on_stream_error);
        stream->play();
        streams.push_back(std::move(stream));
    }
    double setup_cpu = cpu_seconds() - cpu0;
    double cpu1 = cpu_seconds();
    auto t1 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    double cpu = cpu_seconds() - cpu1;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t1).count();
    for (auto& s : streams) s->pause();
    streams.clear();
    std::uint64_t bytes = 0;
    for (auto& w : writers) bytes += w->finish().data_bytes;
    for (pid_t p : tones)
        if (p > 0) {
            ::kill(p, SIGTERM);
            ::waitpid(p, nullptr, 0);
        }
    fs::remove_all(dir);
    std::printf("two capture streams for %.1f s of audio: %llu bytes written, %d level events\n", wall,
                static_cast<unsigned long long>(bytes), levels.load());
    std::printf("%ld buffers (%.0f per second per stream)\n", buffers.load(), buffers.load() / wall / 2);
    std::printf("stream setup: %.1f ms CPU (%.0f ms wall)\n", setup_cpu * 1000,
                std::chrono::duration<double, std::milli>(t1 - t0).count());
    std::printf("capture: %.3f ms CPU per second of audio = %.3f %% of one core (target < 1 %%)\n", cpu / wall * 1000,
                cpu / wall * 100);
    return 0;
}
