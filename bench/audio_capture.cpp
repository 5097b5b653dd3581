// CPU cost of capture against `parecord`: two record streams (the session's virtual microphone and
// the output sink's monitor) with tones playing, each writing its WAV file and feeding the level
// meter as a recording does, and beside them two `parecord` processes recording the same two
// devices, in the same formats, into WAV files. Each side is measured by its CPU time (user +
// system, not wall time) over the same stretch of recording.
// Target: our two captures take at most 1.0x the CPU time of the two parecord.
// Run inside scripts/with-session: bench_audio_capture [seconds per round] [rounds]
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "src/audio/capture_stream.hpp"
#include "src/audio/level_meter.hpp"
#include "src/audio/pulse_devices.hpp"
#include "src/audio/recording.hpp"

using namespace lexora::audio;
namespace fs = std::filesystem;

extern char** environ;

namespace {

pid_t spawn(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

void stop(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

pid_t play_tone(const char* sink, int freq) {
    return spawn({"ffmpeg", "-hide_banner", "-loglevel", "error", "-re", "-f", "lavfi", "-i",
                  "sine=frequency=" + std::to_string(freq) + ":sample_rate=44100:duration=3600", "-f", "pulse", "-device", sink,
                  "bench"});
}

double own_cpu_seconds() {
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_utime.tv_sec + ru.ru_stime.tv_sec + (ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

// User + system time of another process so far, from /proc (clock ticks).
double process_cpu_seconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    std::istringstream rest(text.substr(text.rfind(')') + 2));  // after "pid (comm) "
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int n = 3; rest >> field; ++n) {
        if (n == 14) utime = std::stoull(field);
        if (n == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

const char* parecord_format(SampleFormat f) {
    switch (f) {
        case SampleFormat::I8: return "u8";
        case SampleFormat::I16: return "s16le";
        case SampleFormat::I32: return "s32le";
        case SampleFormat::F32: return "float32le";
        default: return "s16le";
    }
}

DataCallback data_handler(SampleFormat format, std::shared_ptr<RecordLevelState> level, std::shared_ptr<CaptureWriter> writer) {
    return [format, level, writer](const void* p, std::size_t bytes) {
        switch (format) {
            case SampleFormat::I8: on_input_data_i8(*level, *writer, static_cast<const std::int8_t*>(p), bytes); break;
            case SampleFormat::I32: on_input_data_i32(*level, *writer, static_cast<const std::int32_t*>(p), bytes / 4); break;
            case SampleFormat::F32: on_input_data_f32(*level, *writer, static_cast<const float*>(p), bytes / 4); break;
            default: on_input_data_i16(*level, *writer, static_cast<const std::int16_t*>(p), bytes / 2); break;
        }
    };
}

const std::chrono::seconds kSettle{1};

// Our two captures, as a recording runs them, and two parecord processes on the same devices in
// the same formats, recording at the same time: both get the devices' audio at the same pace (the
// sound server delivers a monitor's audio as often as its most eager reader asks). CPU time over
// the same stretch of recording, after a second to settle.
struct Round {
    double ours = 0;    // CPU seconds per second of audio
    double theirs = 0;
};

Round measure_round(const std::vector<const AudioEndpoint*>& endpoints, const fs::path& dir, double seconds) {
    auto level = std::make_shared<RecordLevelState>([](float) {});
    std::vector<std::shared_ptr<CaptureWriter>> writers;
    std::vector<std::unique_ptr<CaptureStream>> streams;
    std::vector<pid_t> parecords;
    for (std::size_t n = 0; n < endpoints.size(); ++n) {
        const AudioEndpoint& e = *endpoints[n];
        StreamConfig cfg = default_config(e, e.is_input);
        fs::path path = dir / ("ours" + std::to_string(n) + ".wav");
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        auto writer = std::make_shared<CaptureWriter>(fd, WavFormat{cfg.channels, cfg.sample_rate, cfg.bits, cfg.is_float},
                                                      recording_timing().writer);
        writers.push_back(writer);
        streams.push_back(build_input_stream(e, cfg, data_handler(*cfg.format, level, writer), on_stream_error));
        streams.back()->play();
        parecords.push_back(spawn({"parecord", "--device=" + e.capture_source, "--format=" + std::string(parecord_format(*cfg.format)),
                                   "--rate=" + std::to_string(cfg.sample_rate), "--channels=" + std::to_string(cfg.channels),
                                   "--file-format=wav", (dir / ("parecord" + std::to_string(n) + ".wav")).string()}));
    }
    std::this_thread::sleep_for(kSettle);
    auto theirs_cpu = [&] {
        double sum = 0;
        for (pid_t p : parecords) sum += process_cpu_seconds(p);
        return sum;
    };
    double ours0 = own_cpu_seconds(), theirs0 = theirs_cpu();
    auto t0 = std::chrono::steady_clock::now();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    double ours = own_cpu_seconds() - ours0, theirs = theirs_cpu() - theirs0;
    double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (pid_t p : parecords) stop(p);
    for (auto& s : streams) s->pause();
    streams.clear();
    for (auto& w : writers) w->finish();
    return {ours / wall, theirs / wall};
}

}  // namespace

int main(int argc, char** argv) {
    double seconds = argc > 1 ? std::atof(argv[1]) : 20;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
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
    for (auto* e : chosen) {
        StreamConfig cfg = default_config(*e, e->is_input);
        std::printf("%s: %u channels, %u Hz, %s\n", e->capture_source.c_str(), cfg.channels, cfg.sample_rate, cfg.format_name.c_str());
    }
    fs::path dir = fs::temp_directory_path() / ("lexora-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    double sum_ours = 0, sum_theirs = 0;
    for (int r = 0; r < rounds; ++r) {
        Round round = measure_round(chosen, dir, seconds);
        std::printf("round %d: two captures %.2f ms CPU per second of audio, two parecord %.2f ms (%.2fx)\n", r + 1,
                    round.ours * 1000, round.theirs * 1000, round.ours / round.theirs);
        std::fflush(stdout);
        sum_ours += round.ours;
        sum_theirs += round.theirs;
    }
    for (pid_t p : tones) stop(p);
    fs::remove_all(dir);
    std::printf("two captures: %.2f ms CPU per second of audio (%.3f %% of one core)\n", sum_ours / rounds * 1000, sum_ours / rounds * 100);
    std::printf("two parecord: %.2f ms CPU per second of audio (%.3f %% of one core)\n", sum_theirs / rounds * 1000,
                sum_theirs / rounds * 100);
    std::printf("ratio: %.2fx (target <= 1.0x)\n", sum_ours / sum_theirs);
    return 0;
}
