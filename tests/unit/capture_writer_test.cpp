// A capture's writer against a real disk: a small tmpfs of the test's own that refuses writes when
// full and takes them again once freed, and the flushes to the disk as strace sees them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>

#include "src/audio/capture_writer.hpp"
#include "src/audio/finish.hpp"
#include "src/audio/storage_watch.hpp"
#include "tests/support/held_clock.hpp"
#include "tests/support/process.hpp"
#include "tests/support/small_disk.hpp"

using namespace lexora::audio;
namespace fs = std::filesystem;
using shell::json;
using namespace std::chrono_literals;

namespace {

std::vector<std::uint8_t> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

std::uint32_t u32_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

int create(const fs::path& p) { return ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600); }

// Three channels of 16 bits: a frame of 6 bytes, so a write the disk stops at a page boundary
// (4096 bytes) ends inside a frame.
const WavFormat kThreeChannels{3, 8000, 16, false};
constexpr std::size_t kHeader = 68;  // the extensible form, for more than two channels

// Frames `from`..`from + count` of a pattern in which every sample tells its place.
std::vector<std::int16_t> pattern(std::size_t from, std::size_t count) {
    std::vector<std::int16_t> out;
    for (std::size_t i = from; i < from + count; ++i)
        for (int c = 0; c < 3; ++c) out.push_back(static_cast<std::int16_t>((i * 3 + c) % 30011 + 1));
    return out;
}

void push_frames(CaptureWriter& w, std::size_t from, std::size_t count) {
    auto samples = pattern(from, count);
    w.push(samples.data(), samples.size() * sizeof(std::int16_t));
}

// The sample data of a capture file, and whether its header states exactly that.
struct OnDisk {
    std::vector<std::uint8_t> bytes;
    std::size_t data() const { return bytes.size() - kHeader; }
    bool header_matches() const { return u32_at(bytes, kHeader - 4) == data() && u32_at(bytes, 4) == bytes.size() - 8; }
};

// What the pages would be told.
struct Told {
    std::mutex mutex;
    std::vector<json> payloads;
    json last() {
        std::lock_guard lock(mutex);
        return payloads.empty() ? json() : payloads.back();
    }
    std::vector<json> since(std::size_t first) {
        std::lock_guard lock(mutex);
        return {payloads.begin() + static_cast<std::ptrdiff_t>(std::min(first, payloads.size())), payloads.end()};
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return payloads.size();
    }
    // Whether the last report says writing works (the writer's health says so a moment earlier).
    bool last_says_writing(bool writing) {
        json l = last();
        return l.is_object() && l["writing"] == writing;
    }
};

// Frees the disk when a test ends early, before its writer (made before it) waits to write all.
struct FreedAtTheEnd {
    fs::path folder;
    ~FreedAtTheEnd() { testsupport::free_disk(folder); }
};

// `count` bytes of a stream from byte `from` on, each telling its place, for any frame size.
std::vector<std::uint8_t> stream_bytes(std::size_t from, std::size_t count) {
    std::vector<std::uint8_t> out(count);
    for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint8_t>((from + i) * 131 + (from + i) / 997);
    return out;
}

CaptureWriterTiming fast_timing(double hold_seconds) {
    CaptureWriterTiming t;
    t.sync_interval = 100ms;
    t.retry_interval = 50ms;
    t.hold_seconds = hold_seconds;
    return t;
}

// A capture (of three channels unless told) on a small disk of its own, watched as a recording's
// captures are; the pages are told again every `repeat` while writing keeps failing.
struct OnSmallDisk {
    explicit OnSmallDisk(double hold_seconds, const WavFormat& format = kThreeChannels, std::size_t disk_bytes = 256 * 1024,
                         std::chrono::milliseconds repeat = 1h)
        : disk(dir.path / "disk", disk_bytes),
          file(disk.path / "capture.wav"),
          watch(std::make_shared<StorageWatch>(disk.path, [this](const json& p) {
              std::lock_guard lock(told.mutex);
              told.payloads.push_back(p);
          }, repeat)),
          writer(std::make_shared<CaptureWriter>(create(file), format, fast_timing(hold_seconds),
                                                 [this] { watch->health_changed(); })),
          freed{disk.path} {
        watch->watch(writer);
    }
    testsupport::TempDir dir;
    testsupport::SmallDisk disk;
    fs::path file;
    Told told;
    std::shared_ptr<StorageWatch> watch;
    std::shared_ptr<CaptureWriter> writer;
    FreedAtTheEnd freed;
};

}  // namespace

TEST(CaptureWriter, EncodesSamplesAndKeepsTheHeaderCurrent) {
    testsupport::TempDir dir;
    fs::path eight = dir.path / "eight.wav";
    CaptureWriterTiming timing = fast_timing(1);
    {
        CaptureWriter w(create(eight), {1, 8000, 8, false}, timing);
        const std::int8_t s[] = {-128, 0, 127, -1};
        w.push_signed8(s, 4);
        // While recording, the header already describes what the file holds.
        ASSERT_TRUE(testsupport::eventually([&] { return read_file(eight).size() == 48 && u32_at(read_file(eight), 40) == 4; }));
        auto b = read_file(eight);
        EXPECT_EQ(u32_at(b, 4), 40u);
        EXPECT_EQ(std::vector<std::uint8_t>(b.begin() + 44, b.end()), (std::vector<std::uint8_t>{0, 128, 255, 127}));
        EXPECT_EQ(w.finish().data_bytes, 4u);
    }
    // Buffers of any size, frames split between them, make whole frames in order.
    fs::path stereo = dir.path / "stereo.wav";
    {
        CaptureWriter w(create(stereo), {2, 48000, 32, true}, timing);
        std::vector<float> s(5000);
        for (std::size_t i = 0; i < s.size(); ++i) s[i] = static_cast<float>(i) / 5000;
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(s.data());
        for (std::size_t at = 0, piece = 3; at < s.size() * 4; at += piece, piece = piece * 2 % 997 + 1)
            w.push(bytes + at, std::min(piece, s.size() * 4 - at));
        CaptureSummary summary = w.finish();
        EXPECT_EQ(summary.data_bytes, 20000u);
        EXPECT_TRUE(summary.lost.empty());
        EXPECT_FALSE(summary.failure);
        auto b = read_file(stereo);
        ASSERT_EQ(b.size(), 68u + 20000u);
        EXPECT_EQ(u32_at(b, 64), 20000u);
        EXPECT_EQ(u32_at(b, 4), 20060u);
        EXPECT_EQ(std::memcmp(b.data() + 68, s.data(), 20000), 0);
    }
}

// The disk fills while recording and is freed again: not a frame is lost while the memory holds
// them, the file holds whole frames with a header that states exactly them at every moment, and
// the pages hear of it at once and again when writing works.
TEST(CaptureWriter, ADiskThatRefusesWritesLosesNoFrameWhileTheMemoryHoldsThem) {
    OnSmallDisk on(30);

    push_frames(*on.writer, 0, 8000);  // 1 s
    ASSERT_TRUE(testsupport::eventually([&] { return OnDisk{read_file(on.file)}.data() == 8000 * 6; }));
    testsupport::fill_disk(on.disk.path);
    push_frames(*on.writer, 8000, 16000);  // 2 s the disk refuses
    ASSERT_TRUE(testsupport::eventually([&] { return on.told.last_says_writing(false); }));
    json refused = on.told.last();
    EXPECT_EQ(refused["writing"], false);
    EXPECT_EQ(refused["diskFull"], true);
    EXPECT_EQ(refused["reason"], "No space left on device");
    EXPECT_EQ(refused["folder"], on.disk.path.string());
    EXPECT_GT(refused["heldSeconds"].get<double>(), 1.5);
    EXPECT_NEAR(refused["heldSeconds"].get<double>() + refused["canHoldSeconds"].get<double>(), 30, 0.1);
    EXPECT_EQ(refused["lostSeconds"], 0);
    EXPECT_EQ(on.watch->report(), refused);  // what a reloaded page reads
    OnDisk full{read_file(on.file)};
    EXPECT_EQ(full.data() % 6, 0u) << "a part of a frame in the file";
    EXPECT_TRUE(full.header_matches());

    push_frames(*on.writer, 24000, 8000);  // 1 s more, still refused
    testsupport::free_disk(on.disk.path);
    ASSERT_TRUE(testsupport::eventually([&] { return on.told.last_says_writing(true); }));
    EXPECT_TRUE(on.writer->health().writing);
    EXPECT_TRUE(on.watch->report().is_null());
    push_frames(*on.writer, 32000, 4000);

    CaptureSummary summary = on.writer->finish();
    EXPECT_EQ(summary.data_bytes, 36000u * 6);
    EXPECT_TRUE(summary.lost.empty());
    OnDisk done{read_file(on.file)};
    ASSERT_EQ(done.data(), 36000u * 6);
    EXPECT_TRUE(done.header_matches());
    auto expected = pattern(0, 36000);
    EXPECT_EQ(std::memcmp(done.bytes.data() + kHeader, expected.data(), done.data()), 0) << "frames lost or shifted";
}

// What the memory cannot hold while the disk refuses is lost, counted, and told; silence of its
// length stands in its place, so the capture keeps the length of the time it recorded.
TEST(CaptureWriter, WhatTheMemoryCannotHoldIsCountedAndSilenceStandsIn) {
    // Told again on every try while the disk refuses: the writer may first tell while the audio is
    // still coming, and lost only in part.
    OnSmallDisk on(0.5, kThreeChannels, 256 * 1024, 0ms);

    auto first = pattern(0, 8000);
    on.writer->push_waiting(first.data(), first.size() * sizeof(std::int16_t));  // 1 s, written
    ASSERT_TRUE(testsupport::eventually([&] { return OnDisk{read_file(on.file)}.data() == 8000 * 6; }));
    testsupport::fill_disk(on.disk.path);
    push_frames(*on.writer, 8000, 800);
    // The writer finds the disk full (having put what fitted into the file's last page), and the
    // memory then fills up while the disk takes nothing.
    ASSERT_TRUE(testsupport::eventually([&] { return !on.writer->health().writing; }));
    for (std::size_t at = 8800; at < 24000; at += 800) push_frames(*on.writer, at, 800);  // 2 s in all: 0.5 s fit
    ASSERT_TRUE(testsupport::eventually([&] { json last = on.told.last();
        return last.is_object() && last["lostSeconds"].get<double>() > 1.4; }));
    // The memory held half a second (and the disk took a last few frames before it was full).
    EXPECT_NEAR(on.writer->health().lost_seconds, 1.5, 0.05);
    EXPECT_LT(on.writer->health().can_hold_seconds, 0.05);
    testsupport::free_disk(on.disk.path);
    ASSERT_TRUE(testsupport::eventually([&] { return on.writer->health().writing; }));
    push_frames(*on.writer, 24000, 4000);  // 0.5 s after
    CaptureSummary summary = on.writer->finish();

    EXPECT_EQ(summary.data_bytes, 28000u * 6);
    ASSERT_EQ(summary.lost.size(), 1u);
    auto kept_frames = static_cast<std::size_t>(std::lround(summary.lost[0].at_seconds * 8000));
    auto lost_frames = static_cast<std::size_t>(std::lround(summary.lost[0].seconds * 8000));
    EXPECT_NEAR(summary.lost[0].at_seconds, 1.5, 0.05);
    EXPECT_EQ(kept_frames + lost_frames, 24000u) << "the audio after the loss is where it was recorded";
    OnDisk done{read_file(on.file)};
    ASSERT_EQ(done.data(), 28000u * 6);
    EXPECT_TRUE(done.header_matches());
    const auto* samples = reinterpret_cast<const std::int16_t*>(done.bytes.data() + kHeader);
    auto kept = pattern(0, kept_frames);
    EXPECT_EQ(std::memcmp(samples, kept.data(), kept_frames * 6), 0);
    EXPECT_EQ(std::count(samples + kept_frames * 3, samples + 24000 * 3, 0), static_cast<long>(lost_frames * 3))
        << "silence where audio was lost";
    auto after = pattern(24000, 4000);
    EXPECT_EQ(std::memcmp(samples + 24000 * 3, after.data(), 4000 * 6), 0);
    // The words of the warning for such a loss.
    summary.lost[0] = LostAudio{1.5, 1.5};
    EXPECT_EQ(lost_audio_warning(summary.lost),
              "The disk refused the recording for longer than the memory could hold it: 2 s of audio could not be kept "
              "(2 s from 0:00:01); silence stands in their place");
}

// Six channels of 32-bit floats, as the monitor of a 5.1 output delivers them: a frame of 24 bytes,
// which no power of two is a multiple of.
const WavFormat kSurround{6, 48000, 32, true};

// After a stall, the backlog (well over a mebibyte) goes to the disk at once when it takes writes
// again, in whole frames: the first word after the stall is "writing", nothing held, nothing lost.
TEST(CaptureWriter, ASixChannelBacklogIsWrittenAtOnceWhenTheDiskTakesWritesAgain) {
    OnSmallDisk on(10, kSurround, 8 << 20);
    const std::size_t frame = kSurround.block_align(), second = 48000 * frame;

    auto before = stream_bytes(0, second / 2);
    on.writer->push(before.data(), before.size());
    ASSERT_TRUE(testsupport::eventually([&] { return read_file(on.file).size() == kHeader + second / 2; }));
    testsupport::fill_disk(on.disk.path);
    auto stalled = stream_bytes(second / 2, second * 3 / 2);  // 1.5 s: 1.7 MB
    on.writer->push(stalled.data(), stalled.size());
    ASSERT_TRUE(testsupport::eventually([&] { return on.told.last_says_writing(false); }));
    EXPECT_GE(on.writer->health().held_seconds * second, 1 << 20);

    std::size_t told_before = on.told.count();
    testsupport::free_disk(on.disk.path);
    ASSERT_TRUE(testsupport::eventually([&] { return on.told.last_says_writing(true); }));
    auto after = on.told.since(told_before);
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after.front()["writing"], true) << after.front().dump();
    EXPECT_EQ(after.front()["heldSeconds"], 0);
    EXPECT_EQ(after.front()["lostSeconds"], 0);
    EXPECT_EQ(after.size(), 1u) << after.back().dump();

    CaptureSummary summary = on.writer->finish();
    EXPECT_EQ(summary.data_bytes, 2 * second);
    EXPECT_TRUE(summary.lost.empty());
    OnDisk done{read_file(on.file)};
    ASSERT_EQ(done.data(), 2 * second);
    EXPECT_TRUE(done.header_matches());
    auto expected = stream_bytes(0, 2 * second);
    EXPECT_EQ(std::memcmp(done.bytes.data() + kHeader, expected.data(), expected.size()), 0) << "frames lost or shifted";
}

// Every frame size a device can deliver (one to eight channels of 8-, 16- and 32-bit integers and
// of 32-bit floats) is written whole from a backlog of more than a mebibyte, and writing never
// fails on the way.
TEST(CaptureWriter, EveryFrameSizeIsWrittenWholeFromALargeBacklog) {
    testsupport::TempDir dir;
    const WavFormat sample_kinds[] = {{1, 48000, 8, false}, {1, 48000, 16, false}, {1, 48000, 32, false}, {1, 48000, 32, true}};
    for (WavFormat format : sample_kinds) {
        for (std::uint16_t channels = 1; channels <= 8; ++channels) {
            format.channels = channels;
            SCOPED_TRACE(std::to_string(channels) + " channels of " + std::to_string(format.bits) + (format.is_float ? " float" : " bit"));
            fs::path file = dir.path / "capture.wav";
            std::atomic<int> refused{0};
            std::atomic<CaptureWriter*> self{nullptr};
            // Memory for 4 MiB, more than the backlog.
            CaptureWriter w(create(file), format, fast_timing((4 << 20) / (48000.0 * format.block_align())), [&] {
                if (CaptureWriter* me = self.load(); me && !me->health().writing) ++refused;
            });
            self = &w;
            std::size_t frames = (3 << 19) / format.block_align() + 7;  // 1.5 MiB and a few frames
            auto bytes = stream_bytes(0, frames * format.block_align());
            // A first buffer that ends inside a frame, then the rest at once.
            std::size_t first = format.block_align() + 1;
            w.push(bytes.data(), first);
            w.push(bytes.data() + first, bytes.size() - first);
            CaptureSummary summary = w.finish();
            EXPECT_EQ(refused, 0);
            EXPECT_EQ(summary.data_bytes, bytes.size());
            auto on_disk = read_file(file);
            std::size_t header = format.extensible() ? 68 : 44;
            ASSERT_EQ(on_disk.size(), header + bytes.size());
            EXPECT_EQ(u32_at(on_disk, header - 4), bytes.size());
            EXPECT_EQ(std::memcmp(on_disk.data() + header, bytes.data(), bytes.size()), 0);
        }
    }
}

// The audio held in memory, read while the writer takes it away piece by piece, is never counted
// below nothing (which would read as the memory running over and audio being lost).
TEST(CaptureWriter, TheAudioHeldInMemoryIsNeverCountedBelowNothing) {
    testsupport::TempDir dir;
    CaptureWriterTiming timing = fast_timing(10);
    timing.write_batch_seconds = 0;  // the writer takes every buffer as soon as it comes
    CaptureWriter w(create(dir.path / "capture.wav"), {1, 8000, 16, false}, timing);
    std::atomic<bool> reading{true};
    std::atomic<std::size_t> pushed{0};
    std::thread producer([&] {
        const std::int16_t buffer[4] = {1, 2, 3, 4};
        while (reading) {
            w.push_waiting(buffer, sizeof buffer);
            ++pushed;
        }
    });
    // Reads enough for the writer to take away many thousands of pieces meanwhile.
    std::size_t reads = 0, wrong = 0;
    double worst = 0;
    for (; reads < 20000000; ++reads) {
        CaptureHealth h = w.health();
        if (h.held_seconds < 0 || h.held_seconds > 10 || h.can_hold_seconds < 0 || h.can_hold_seconds > 10) {
            ++wrong;
            worst = std::max(worst, h.held_seconds);
        }
    }
    reading = false;
    producer.join();
    EXPECT_EQ(wrong, 0u) << "of " << reads << " reads; held up to " << worst << " s";
    EXPECT_EQ(w.finish().data_bytes, pushed * 8);
}

namespace {

std::size_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0, resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

}  // namespace

// The memory a capture holds for a disk that refuses its audio is sized from its device's format,
// and never more than the limit: a wide, fast device holds less than two minutes (and its room
// says so), and no more is resident for it than that, far below the 792 MB two minutes would take.
TEST(CaptureWriter, TheMemoryHeldForAWideDeviceIsBounded) {
    struct Case {
        const char* what;
        WavFormat format;
        double holds_seconds;
    };
    const Case cases[] = {
        {"8-channel float at 192 kHz", {8, 192000, 32, true}, static_cast<double>(kHoldLimitBytes) / (8 * 192000 * 4)},
        {"stereo 16-bit at 48 kHz", {2, 48000, 16, false}, 120},
    };
    constexpr std::size_t kSlack = 16 << 20;  // the writer's thread and the test's own pages
    testsupport::TempDir dir;
    for (const Case& c : cases) {
        std::size_t before = resident_bytes();
        CaptureWriter w(create(dir.path / "capture.wav"), c.format, CaptureWriterTiming{});
        std::size_t after = resident_bytes();
        double byte_rate = static_cast<double>(c.format.sample_rate) * c.format.block_align();
        EXPECT_NEAR(w.health().can_hold_seconds, c.holds_seconds, 0.01) << c.what;
        EXPECT_LE(after - std::min(after, before), static_cast<std::size_t>(c.holds_seconds * byte_rate) + kSlack) << c.what;
        EXPECT_EQ(w.finish().data_bytes, 0u) << c.what;
    }
}

// Reports leave in the order they were made: one that said writing was refused, held up on its way
// out, never arrives after a later one that says writing works again.
TEST(StorageWatch, AReportHeldUpOnItsWayOutNeverArrivesAfterALaterOne) {
    testsupport::TempDir dir;
    testsupport::SmallDisk disk(dir.path / "disk", 256 * 1024);
    std::mutex mutex;
    std::condition_variable changed;
    bool held_up = false, let_go = false;
    std::vector<json> told;
    auto watch = std::make_shared<StorageWatch>(disk.path, [&](const json& p) {
        std::unique_lock lock(mutex);
        if (p["writing"] == false && !held_up) {
            held_up = true;
            changed.notify_all();
            changed.wait(lock, [&] { return let_go; });
        }
        told.push_back(p);
    }, 1h);
    // The test tells the watch of the writer's health itself, from two threads of its own.
    auto writer = std::make_shared<CaptureWriter>(create(disk.path / "capture.wav"), kThreeChannels, fast_timing(30));
    FreedAtTheEnd freed{disk.path};
    watch->watch(writer);

    testsupport::fill_disk(disk.path);
    push_frames(*writer, 0, 8000);
    ASSERT_TRUE(testsupport::eventually([&] { return !writer->health().writing; }));
    std::thread refused([&] { watch->health_changed(); });
    {
        std::unique_lock lock(mutex);
        changed.wait(lock, [&] { return held_up; });
    }
    testsupport::free_disk(disk.path);
    ASSERT_TRUE(testsupport::eventually([&] { return writer->health().writing; }));
    watch->health_changed();
    {
        std::lock_guard lock(mutex);
        let_go = true;
        changed.notify_all();
    }
    refused.join();

    ASSERT_EQ(told.size(), 2u);
    EXPECT_EQ(told[0]["writing"], false);
    EXPECT_EQ(told[1]["writing"], true) << "the last word is an older report";
    EXPECT_TRUE(watch->report().is_null());
}

// Fed by a separate run of this binary, its clock moved on a tenth of a second with each tenth of a
// second of audio (and the writer let catch up each time): strace there sees the file flushed to
// the disk every two seconds of recording, while recording.
TEST(CaptureWriter, DISABLED_RecordsForAFewSecondsOfItsClock) {
    const char* out = std::getenv("CAPTURE_FILE");
    ASSERT_TRUE(out);
    auto clock = std::make_shared<testsupport::HeldClock>();
    CaptureWriterTiming timing;  // the production flush interval
    timing.clock = clock;
    timing.write_batch_seconds = 0;  // every buffer to the file at once
    CaptureWriter w(create(out), {1, 8000, 16, false}, timing);
    std::vector<std::int16_t> tick(800, 1000);  // 100 ms
    for (std::size_t i = 1; i <= 70; ++i) {
        w.push(tick.data(), tick.size() * 2);
        clock->advance(100ms);
        ASSERT_TRUE(testsupport::eventually([&] { return read_file(out).size() == 44 + i * 1600; })) << i;
    }
    w.finish();
}

TEST(CaptureWriter, FlushesTheFileToTheDiskEveryFewSecondsWhileRecording) {
    testsupport::TempDir dir;
    fs::path capture = dir.path / "capture.wav", trace = dir.path / "trace.txt";
    fs::path self = fs::read_symlink("/proc/self/exe");
    auto r = testsupport::run_process({"strace", "-f", "-qq", "-s", "0", "-e", "trace=openat,pwrite64,fdatasync", "-o",
                                       trace.string(), self.string(), "--gtest_also_run_disabled_tests",
                                       "--gtest_filter=CaptureWriter.DISABLED_RecordsForAFewSecondsOfItsClock"},
                                      {{"CAPTURE_FILE", capture.string()}});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Where the file's audio ended (bytes past the header) at each flush of the capture.
    std::ifstream in(trace);
    std::string fd;
    std::uint64_t written = 0;
    std::vector<std::uint64_t> flushed_at;
    // (A call another thread interrupts is cut into "<unfinished ...>" and "<... resumed>" lines:
    // its arguments are on the first.)
    std::regex opened(R"(openat\(.*O_WRONLY.*= (\d+)$)");  // the writer's; the test reads the file too
    std::regex wrote(R"(pwrite64\((\d+), [^,]*, (\d+), (\d+))"), flushed(R"(fdatasync\((\d+))");
    for (std::string text; std::getline(in, text);) {
        std::smatch m;
        if (text.find("\"" + capture.string() + "\"") != std::string::npos && std::regex_search(text, m, opened)) fd = m[1];
        else if (std::regex_search(text, m, wrote) && m[1] == fd && std::stoull(m[3]) >= 44)
            written = std::max<std::uint64_t>(written, std::stoull(m[3]) + std::stoull(m[2]) - 44);
        else if (std::regex_search(text, m, flushed) && m[1] == fd)
            flushed_at.push_back(written);
    }
    // Seven seconds of recording: three flushes while it records, two seconds apart (and a tenth
    // of a second, the step of its clock), then the last one.
    constexpr std::uint64_t kSecond = 16000;
    ASSERT_GE(std::count_if(flushed_at.begin(), flushed_at.end(), [](std::uint64_t at) { return at < 7 * kSecond; }), 3)
        << testing::PrintToString(flushed_at);
    std::uint64_t before = 0;
    for (std::uint64_t at : flushed_at) {
        EXPECT_LE(at - before, 2 * kSecond + kSecond / 10) << "flushes at " << testing::PrintToString(flushed_at);
        before = at;
    }
    EXPECT_EQ(flushed_at.back(), 7 * kSecond);
    EXPECT_EQ(read_file(capture).size(), 44u + 7 * kSecond);
}

// Run by the test below under strace: the disk fills while recording and stays full for several
// of the writer's retries before it is freed.
TEST(CaptureWriter, DISABLED_RefusedForAWhile) {
    const char* folder = std::getenv("CAPTURE_DIR");
    ASSERT_TRUE(folder);
    testsupport::SmallDisk disk(fs::path(folder) / "disk", 256 * 1024);
    fs::path file = disk.path / "capture.wav";
    std::atomic<int> told{0};
    CaptureWriter w(create(file), kThreeChannels, fast_timing(30), [&] { ++told; });
    FreedAtTheEnd freed{disk.path};
    push_frames(w, 0, 8000);
    ASSERT_TRUE(testsupport::eventually([&] { return read_file(file).size() == kHeader + 8000 * 6; }));
    testsupport::fill_disk(disk.path);
    push_frames(w, 8000, 8000);
    ASSERT_TRUE(testsupport::eventually([&] { return !w.health().writing; }));
    // Every retry tells the health: six retries, 50 ms apart by the writer's clock, span three of
    // its flushes, 100 ms apart.
    int at_refusal = told;
    ASSERT_TRUE(testsupport::eventually([&] { return told >= at_refusal + 6; }));
    testsupport::free_disk(disk.path);
    ASSERT_TRUE(testsupport::eventually([&] { return w.health().writing; }));
    w.finish();
}

// While the disk refuses writes, what reached the file before is still flushed to the disk on
// schedule: strace sees a flush between the first refused write and the moment space is freed.
TEST(CaptureWriter, KeepsFlushingWhatTheFileHoldsWhileTheDiskRefusesWrites) {
    testsupport::TempDir dir;
    fs::path trace = dir.path / "trace.txt";
    fs::path self = fs::read_symlink("/proc/self/exe");
    auto r = testsupport::run_process({"strace", "-f", "-qq", "-e", "trace=fdatasync,pwrite64,unlink,unlinkat", "-o", trace.string(),
                                       self.string(), "--gtest_also_run_disabled_tests", "--gtest_filter=CaptureWriter.DISABLED_RefusedForAWhile"},
                                      {{"CAPTURE_DIR", dir.path.string()}});
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    std::ifstream in(trace);
    bool refused = false, freed = false;
    int flushes_while_refused = 0;
    for (std::string line; std::getline(in, line) && !freed;) {
        if (line.find("pwrite64(") != std::string::npos && line.find("ENOSPC") != std::string::npos) refused = true;
        if (refused && line.find("fdatasync(") != std::string::npos && line.find("= 0") != std::string::npos) ++flushes_while_refused;
        if (line.find("unlink") != std::string::npos && line.find(".test-filler") != std::string::npos) freed = true;
    }
    ASSERT_TRUE(refused) << "no write was refused";
    ASSERT_TRUE(freed);
    EXPECT_GE(flushes_while_refused, 1);
}
