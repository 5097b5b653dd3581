// The finishing step of a recording against real ffmpeg: captures written by the real WAV writer,
// streams stood in for by a stream that only counts its pauses.
#include <gtest/gtest.h>

#include <fcntl.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "src/audio/finish.hpp"
#include "src/audio/recording.hpp"
#include "tests/support/process.hpp"
#include "tests/support/small_disk.hpp"

using namespace lexora::audio;
namespace fs = std::filesystem;
using shell::json;
using testsupport::tone_level;

namespace {

struct CountingStream : CaptureStream {
    int* pauses;
    std::optional<std::chrono::steady_clock::time_point> first_audio;  // when its audio arrived, as the test says
    explicit CountingStream(int* p) : pauses(p) {}
    void play() override {}
    void pause() override { ++*pauses; }
    std::optional<std::chrono::steady_clock::time_point> first_audio_at() const override { return first_audio; }
};

struct Finished {
    std::vector<std::pair<std::string, json>> events;
    int finished = 0;
    int pauses = 0;
    std::optional<FinishedFile> kept;  // what the finishing step kept as the recording
};

// A session of one capture per entry: `seconds` of a sine at `freq` (0 seconds: an empty capture).
std::shared_ptr<RecordingSession> make_session(const fs::path& dir, Finished& out,
                                               const std::vector<std::pair<double, double>>& captures,
                                               std::optional<std::string> name = std::nullopt) {
    auto s = std::make_shared<RecordingSession>();
    s->emit = [&out](const std::string& e, const json& p) { out.events.emplace_back(e, p); };
    s->finished = [&out] { ++out.finished; };
    s->keep_finished = [&out](const FinishedFile& f) {
        out.kept = f;
        return true;
    };
    s->work_dir = dir;
    s->recording_name = std::move(name);
    int n = 0;
    for (auto [seconds, freq] : captures) {
        fs::path path = dir / ("cap" + std::to_string(n++) + ".wav");
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        auto writer = std::make_shared<CaptureWriter>(fd, WavFormat{2, 48000, 32, true}, CaptureWriterTiming{});
        std::vector<float> frames(static_cast<std::size_t>(seconds * 48000) * 2);
        for (std::size_t i = 0; i < frames.size() / 2; ++i)
            frames[2 * i] = frames[2 * i + 1] = 0.3f * static_cast<float>(std::sin(2 * M_PI * freq * i / 48000.0));
        writer->push_waiting(frames.data(), frames.size() * sizeof(float));
        s->writers.push_back(writer);
        auto stream = std::make_shared<StreamSlot>();
        stream->stream = std::make_unique<CountingStream>(&out.pauses);
        s->streams.push_back(stream);
        s->captures.push_back({path, 0, false, 0});
    }
    return s;
}

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> out;
    for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// Duration and format of a WAV file by ffmpeg's probe.
std::string probe(const fs::path& file) {
    auto r = testsupport::run_process({"ffmpeg", "-hide_banner", "-i", "file:" + file.string()});
    return r.err;
}

}  // namespace

TEST(FinishRecording, MixesTheFirstTwoAndDeletesIntermediates) {
    testsupport::TempDir dir;
    Finished out;
    auto s = make_session(dir.path, out, {{1.0, 440}, {0.5, 1000}, {0.7, 2500}}, std::string("a/b:c"));
    finish_recording(*s, json());
    EXPECT_EQ(out.pauses, 3);
    EXPECT_EQ(s->captures[0].samples, 96000u);
    EXPECT_EQ(s->captures[1].samples, 48000u);
    ASSERT_EQ(out.events.size(), 1u);
    EXPECT_EQ(out.events[0].first, "record_finish");
    EXPECT_EQ(out.events[0].second, (json{{"name", "a_b_c.wav"}, {"path", (dir.path / "a_b_c.wav").string()}, {"warning", nullptr}}));
    EXPECT_EQ(out.finished, 1);
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{"a_b_c.wav"});  // captures and merged file gone
    std::string info = probe(dir.path / "a_b_c.wav");
    EXPECT_NE(info.find("pcm_s16le"), std::string::npos) << info;
    EXPECT_NE(info.find("16000 Hz, mono"), std::string::npos) << info;
    EXPECT_NE(info.find("Duration: 00:00:01.00"), std::string::npos) << info;  // the longer input
    double a = tone_level(dir.path / "a_b_c.wav", 440), b = tone_level(dir.path / "a_b_c.wav", 1000);
    double third = tone_level(dir.path / "a_b_c.wav", 2500);
    EXPECT_GT(a, 0.1);
    EXPECT_GT(b, 0.05);
    EXPECT_LT(third, 0.01);  // the third capture is never mixed
}

TEST(FinishRecording, BestCaptureWhenOnlyOneHoldsAudio) {
    struct Case {
        std::vector<std::pair<double, double>> captures;
        double expect_freq;  // the tone that must survive; 0: silence
    };
    const Case cases[] = {
        {{{0.5, 440}}, 440},
        {{{0.5, 440}, {0, 0}}, 440},
        {{{0, 0}, {0.5, 1000}}, 1000},
        {{{0, 0}, {0, 0}}, 0},
    };
    for (const auto& c : cases) {
        testsupport::TempDir dir;
        Finished out;
        std::ofstream(dir.path / "Hearing.wav") << "x";
        std::ofstream(dir.path / "Hearing (1).wav") << "x";
        auto s = make_session(dir.path, out, c.captures, std::string(" Hearing. "));
        finish_recording(*s, json());
        ASSERT_EQ(out.events.size(), 1u);
        EXPECT_EQ(out.events[0].second["warning"], json(nullptr));
        fs::path final_path = dir.path / "Hearing (2).wav";
        EXPECT_EQ(out.events[0].second["path"], final_path.string());
        EXPECT_EQ(names_in(dir.path), (std::vector<std::string>{"Hearing (1).wav", "Hearing (2).wav", "Hearing.wav"}));
        if (c.expect_freq > 0) {
            EXPECT_GT(tone_level(final_path, c.expect_freq), 0.1);
        }
        else EXPECT_LT(fs::file_size(final_path), 200u);  // a header without samples
    }
}

TEST(FinishRecording, WithoutFfmpegTheCapturesAreKeptAndTheBestOneGoesOn) {
    testsupport::TempDir dir, empty_bin;
    std::string old_path = std::getenv("PATH");
    ::setenv("PATH", empty_bin.path.c_str(), 1);
    Finished out;
    auto s = make_session(dir.path, out, {{0.2, 440}, {0.4, 1000}});
    finish_recording(*s, json());
    ::setenv("PATH", old_path.c_str(), 1);
    ASSERT_EQ(out.events.size(), 1u);
    const json& p = out.events[0].second;
    EXPECT_EQ(p["warning"],
              std::string("Audio merge failed; preserving the best raw capture: ffmpeg not found") + kMixPendingNote +
                  "; Audio normalization failed; preserving the unnormalized capture: ffmpeg not found");
    std::string name = p["name"];
    EXPECT_EQ(name.size(), std::string("2026-01-01 00-00-00.wav").size()) << name;  // time stamp name
    // Nothing is renamed or removed: the recording goes on as the longer capture, complete.
    ASSERT_EQ(names_in(dir.path), (std::vector<std::string>{"cap0.wav", "cap1.wav"}));
    EXPECT_EQ(p["path"], (dir.path / "cap1.wav").string());
    EXPECT_EQ(fs::file_size(dir.path / "cap1.wav"), 68u + static_cast<std::uintmax_t>(0.4 * 48000) * 8);
    EXPECT_EQ(out.finished, 1);
}

TEST(FinishRecording, NoCapturesReportsAnError) {
    Finished out;
    RecordingSession s;
    s.emit = [&out](const std::string& e, const json& p) { out.events.emplace_back(e, p); };
    s.finished = [&out] { ++out.finished; };
    finish_recording(s, json());
    ASSERT_EQ(out.events.size(), 1u);
    EXPECT_EQ(out.events[0].first, "record_error");
    EXPECT_EQ(out.events[0].second, (json{{"message", "Recording stopped without any captured audio"}}));
    EXPECT_EQ(out.finished, 1);
}

TEST(FinishRecording, ConversionFailureKeepsTheSource) {
    // A capture ffmpeg cannot read: the conversion fails, the raw file is kept under the name.
    testsupport::TempDir dir;
    Finished out;
    auto s = make_session(dir.path, out, {{0.1, 440}}, std::string("Bad"));
    finish_recording(*s, json());  // first make a valid run to learn nothing is left over
    ASSERT_EQ(out.events.size(), 1u);
    out = Finished{};
    fs::path junk = dir.path / "junk.wav";
    std::ofstream(junk) << "not a wav file at all";
    RecordingSession t;
    t.emit = [&out](const std::string& e, const json& p) { out.events.emplace_back(e, p); };
    t.work_dir = dir.path;
    t.recording_name = "Bad";
    t.captures.push_back({junk, 0, false, 0});
    finish_recording(t, json());
    ASSERT_EQ(out.events.size(), 1u);
    std::string warning = out.events[0].second["warning"];
    EXPECT_EQ(warning.rfind("Audio normalization failed; preserving the unnormalized capture: unable to convert file: \"", 0), 0u)
        << warning;
    EXPECT_NE(warning.find(" args: [\"-i\", \"file:" + junk.string() + "\""), std::string::npos) << warning;
    EXPECT_EQ(out.events[0].second["name"], "Bad (1).wav");
    EXPECT_EQ(out.events[0].second["path"], junk.string());
}

// Each capture starts in the mix when its first audio arrived: a device that delivered half a
// second after the other is laid half a second later, and the recording says where each begins.
TEST(FinishRecording, EachCaptureStartsInTheMixWhenItsFirstAudioArrived) {
    testsupport::TempDir dir;
    Finished out;
    auto s = make_session(dir.path, out, {{1.0, 440}, {0.5, 1000}});
    auto zero = std::chrono::steady_clock::now() - std::chrono::seconds(5);
    static_cast<CountingStream&>(*s->streams[0]->stream).first_audio = zero;
    static_cast<CountingStream&>(*s->streams[1]->stream).first_audio = zero + std::chrono::milliseconds(500);
    finish_recording(*s, json());
    const std::optional<FinishedFile>& kept = out.kept;
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->capture_starts, (std::vector<double>{0, 0.5}));
    EXPECT_FALSE(kept->mix_pending);
    EXPECT_EQ(kept->warning, std::nullopt);
    EXPECT_NEAR(testsupport::media_seconds(kept->file), 1.0, 0.02);
    EXPECT_GT(tone_level(kept->file, 440, 0, 0.45), 0.1);
    EXPECT_LT(tone_level(kept->file, 1000, 0, 0.45), 0.01) << "the later capture is laid from the start";
    EXPECT_GT(tone_level(kept->file, 1000, 0.55, 1.0), 0.1);
    EXPECT_EQ(names_in(dir.path), std::vector<std::string>{kept->file.filename().string()});
}

// The disk has room for a capture's small conversion but not for the mix of two: the recording
// goes on as its best capture, converted, and both captures stay (with the record saying that
// their mix is still to be made) rather than the conversion of one replacing the two.
TEST(FinishRecording, AMixTheDiskRefusesKeepsEveryCapture) {
    testsupport::TempDir dir;
    testsupport::SmallDisk disk(dir.path / "disk", 4 << 20);
    Finished out;
    // Two captures of 4 s of 48 kHz stereo float (1.5 MB each); their 16-bit stereo mix would take
    // 0.77 MB, a conversion of one 0.13 MB.
    auto s = make_session(disk.path, out, {{4.0, 440}, {4.0, 1000}});
    {
        std::ofstream filler(disk.path / "filler", std::ios::binary);
        std::vector<char> block(64 << 10);
        for (int i = 0; i < 11; ++i) filler.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    finish_recording(*s, json());

    const std::optional<FinishedFile>& kept = out.kept;
    ASSERT_TRUE(kept);
    EXPECT_TRUE(kept->mix_pending);
    ASSERT_TRUE(kept->warning);
    EXPECT_EQ(kept->warning->rfind("Audio merge failed; preserving the best raw capture: ", 0), 0u) << *kept->warning;
    EXPECT_NE(kept->warning->find(kMixPendingNote), std::string::npos) << *kept->warning;
    // Playable meanwhile: the later capture (equal counts), converted and complete.
    EXPECT_NEAR(testsupport::media_seconds(kept->file), 4.0, 0.02);
    EXPECT_GT(tone_level(kept->file, 1000), 0.1);
    // Not a frame of either capture is gone.
    for (const char* capture : {"cap0.wav", "cap1.wav"}) {
        ASSERT_TRUE(fs::exists(disk.path / capture)) << capture;
        EXPECT_EQ(fs::file_size(disk.path / capture), 68u + 4 * 48000 * 8) << capture;
    }
    ASSERT_EQ(out.events.size(), 1u);
    EXPECT_EQ(out.events[0].second["warning"], *kept->warning);
}
