// The finishing step for two long captures (default one hour each, 44.1 kHz stereo 16-bit as the
// session's devices deliver) against the same two ffmpeg commands (mix, then normalise) run
// alone. Target: within 10 %. Usage: bench_audio_finish [hours] [rounds]
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "src/audio/finish.hpp"
#include "src/audio/recording.hpp"
#include "src/process.hpp"
#include "src/tools.hpp"

using namespace lexora::audio;
namespace fs = std::filesystem;

namespace {

// Times the same mix-and-normalise work twice a round: run_alone launches the two ffmpeg commands
// itself, while run_finish hands a RecordingSession built by hand to finish_recording. Both write
// their tones through write_capture before the clock starts, so generating audio is not counted.
// run_alone has also finished its writers by then, whereas run_finish passes them on without
// calling finish. No device is recorded, so IdleStream fills the session's stream slots with play
// and pause calls that do nothing. main runs the two one after the other in one directory and adds
// up their seconds.
struct IdleStream : CaptureStream {
    void play() override {}
    void pause() override {}
};

// A capture written through the recording's own writer: `seconds` of a tone, stereo 44.1 kHz.
std::shared_ptr<CaptureWriter> write_capture(const fs::path& path, double seconds, double freq) {
    // O_TRUNC lets a later round reuse the same file names without old samples trailing behind the
    // new ones.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    auto w = std::make_shared<CaptureWriter>(fd, WavFormat{2, 44100, 16, false}, CaptureWriterTiming{});
    std::vector<std::int16_t> block(44100 * 2);
    // One second of audio with both channels alike: frame i fills elements 2i and 2i+1. The
    // frequencies used are whole hertz, so the block ends on a full cycle and can be repeated
    // without a jump.
    for (std::size_t i = 0; i < 44100; ++i)
        block[2 * i] = block[2 * i + 1] = static_cast<std::int16_t>(8000 * std::sin(2 * M_PI * freq * i / 44100.0));
    // The length rounds up to whole seconds: 2.5 pushes three blocks, 0 pushes none.
    for (double done = 0; done < seconds; done += 1) w->push_waiting(block.data(), block.size() * sizeof block[0]);
    return w;
}

double run_alone(const fs::path& dir, double seconds) {
    fs::path a = dir / "a.wav", b = dir / "b.wav", merged = dir / "m.wav", out = dir / "o.wav";
    write_capture(a, seconds, 440)->finish();
    write_capture(b, seconds, 1000)->finish();
    auto ffmpeg = lexora::find_ffmpeg();
    auto t0 = std::chrono::steady_clock::now();
    // The merge has to come first, because the normalising command reads the file it writes.
    for (auto args : {merge_arguments(a, b, merged, false, false), normalize_arguments(merged, out, false, false)}) {
        lexora::ProcessSpec job;
        job.argv = {ffmpeg->string()};
        job.argv.insert(job.argv.end(), args.begin(), args.end());
        if (lexora::run_process(job).exit_code != 0) std::fprintf(stderr, "ffmpeg failed\n");
    }
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (auto& p : {a, b, merged, out}) fs::remove(p);
    return t;
}

double run_finish(const fs::path& dir, double seconds) {
    RecordingSession s;
    s.work_dir = dir;
    s.recording_name = "Bench";
    bool ok = false;
    // Each event overwrites ok, so the last one decides. The payload is looked at only when the
    // event is record_finish.
    s.emit = [&](const std::string& event, const shell::json& p) { ok = event == "record_finish" && p["warning"].is_null(); };
    int n = 0;
    for (double freq : {440.0, 1000.0}) {
        fs::path path = dir / ("cap" + std::to_string(n++) + ".wav");
        s.writers.push_back(write_capture(path, seconds, freq));
        auto stream = std::make_shared<StreamSlot>();
        stream->stream = std::make_unique<IdleStream>();
        s.streams.push_back(stream);
        s.captures.push_back({path, 0, false, 0});
    }
    auto t0 = std::chrono::steady_clock::now();
    finish_recording(s, shell::json());
    double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!ok) std::fprintf(stderr, "finishing reported a problem\n");
    fs::remove(dir / "Bench.wav");
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    double hours = argc > 1 ? std::atof(argv[1]) : 1.0;
    int rounds = argc > 2 ? std::atoi(argv[2]) : 1;
    if (!lexora::find_ffmpeg()) {
        std::fprintf(stderr, "ffmpeg not found\n");
        return 2;
    }
    fs::path dir = fs::temp_directory_path() / ("lexora-bench-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    double seconds = hours * 3600, alone = 0, finish = 0;
    for (int r = 0; r < rounds; ++r) {
        double a = run_alone(dir, seconds), f = run_finish(dir, seconds);
        std::printf("round %d: ffmpeg alone %.2f s, finishing step %.2f s\n", r + 1, a, f);
        alone += a;
        finish += f;
    }
    fs::remove_all(dir);
    // The overhead compares totals over the rounds: 40 s alone and 42 s finishing print as +5.0 %.
    std::printf("two %.2f h captures: ffmpeg alone %.2f s, finishing step %.2f s, overhead %+.1f %% (target within 10 %%)\n",
                hours, alone / rounds, finish / rounds, (finish / alone - 1) * 100);
    return 0;
}
