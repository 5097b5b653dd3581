// A recording's home in the backend: the hand-over of finished recordings to exactly one page
// (each take decided once, however its calls cross), a stop that comes while a start still opens
// its devices, the headers of captures an ended process left, the recovery at start of what an
// earlier run left, and what a disk that refuses the recording's record decides (against real
// ffmpeg; one recording through the session's sound server).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <set>
#include <thread>

#include "src/audio/recording_home.hpp"
#include "src/audio/finish.hpp"
#include "src/audio/held_records.hpp"
#include "src/audio/pulse_devices.hpp"
#include "src/audio/recording_journal.hpp"
#include "src/audio/recording_start.hpp"
#include "src/audio/recording_state.hpp"
#include "src/audio/wav_writer.hpp"
#include "src/cleaner.hpp"
#include "src/errors.hpp"
#include "src/tools.hpp"
#include "tests/support/small_disk.hpp"
#include "tests/support/test_app.hpp"

using namespace lexora;
using namespace lexora::audio;
namespace fs = std::filesystem;
using shell::json;
using testsupport::eventually;
using testsupport::Tone;

namespace {

FinishedRecording finished(const std::string& id, const fs::path& folder = {}) {
    FinishedRecording f;
    f.id = id;
    f.folder = folder;
    f.path = folder / (id + ".wav");
    return f;
}

std::vector<std::string> ids_of(const std::vector<FinishedRecording>& list) {
    std::vector<std::string> out;
    for (const auto& f : list) out.push_back(f.id);
    return out;
}

// A capture as an ended process leaves it: the header of our writer with its size fields still
// 0 (or stale), then `seconds` of a stereo float tone, and the tail of an unfinished frame.
void write_cut_capture(const fs::path& file, double seconds, double freq) {
    WavFormat format{2, 48000, 32, true};
    std::vector<std::uint8_t> bytes = wav_header(format);
    std::size_t frames = static_cast<std::size_t>(seconds * 48000);
    for (std::size_t i = 0; i < frames; ++i) {
        float v = 0.3f * static_cast<float>(std::sin(2 * M_PI * freq * static_cast<double>(i) / 48000.0));
        for (int channel = 0; channel < 2; ++channel) {
            std::uint8_t raw[4];
            std::memcpy(raw, &v, 4);
            bytes.insert(bytes.end(), raw, raw + 4);
        }
    }
    bytes.insert(bytes.end(), {1, 2, 3});  // half a sample: never counted
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

std::uint32_t u32_at(const fs::path& file, std::size_t at) {
    std::ifstream in(file, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(at));
    std::uint8_t b[4] = {};
    in.read(reinterpret_cast<char*>(b), 4);
    return b[0] | b[1] << 8 | b[2] << 16 | static_cast<std::uint32_t>(b[3]) << 24;
}

void set_modified(const fs::path& file, std::time_t when) {
    utimbuf times{when, when};
    ::utime(file.c_str(), &times);
}

RecordingJournal cut_short_journal(const std::string& id, std::vector<std::string> captures,
                                   std::optional<std::string> name = std::nullopt) {
    RecordingJournal j;
    j.id = id;
    j.state = JournalState::Recording;
    j.started_at_ms = 1700000000000;
    j.devices = {AudioDevice{true, true, "3", "Microphone"}};
    j.recording_name = std::move(name);
    j.captures = std::move(captures);
    return j;
}

std::set<std::string> names_in(const fs::path& dir) {
    std::set<std::string> out;
    for (auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
    return out;
}

// An application whose working folders live in a folder of the test's own.
struct Home : ::testing::Test {
    testsupport::TestApp t;
    testsupport::ScopedEnv state{"XDG_STATE_HOME", (t.root.path / "state").string()};
    fs::path root() const { return t.root.path / "state" / kWorkingRootName; }
    fs::path old_day() {
        fs::path d = root() / "zuvo_temp_2020-01-01";
        fs::create_directories(d);
        return d;
    }
    std::vector<std::string> events_named(const std::string& name) {
        std::vector<std::string> out;
        for (auto& d : t.frontend->events())
            if (d.message["event"] == name) out.push_back(d.message["payload"].dump());
        return out;
    }
};

}  // namespace

// Pages race for what awaits (two tabs, a reload, a reconnect): each recording goes to one.
TEST_F(Home, EachFinishedRecordingIsTakenByExactlyOneCaller) {
    for (std::string id : {"a", "b", "c"}) note_recording_awaiting(*t.app, finished(id));
    EXPECT_EQ(ids_of(awaiting_recordings(*t.app)), (std::vector<std::string>{"a", "b", "c"}));

    std::vector<std::future<std::vector<FinishedRecording>>> takers;
    for (int i = 0; i < 8; ++i)
        takers.push_back(std::async(std::launch::async, [&] { return take_finished_recordings(*t.app).recordings; }));
    std::multiset<std::string> taken;
    std::map<std::string, std::string> takes;
    for (auto& f : takers)
        for (auto& r : f.get()) {
            taken.insert(r.id);
            takes[r.id] = r.take;
        }
    EXPECT_EQ(taken, (std::multiset<std::string>{"a", "b", "c"}));
    EXPECT_TRUE(awaiting_recordings(*t.app).empty());
    EXPECT_TRUE(take_finished_recordings(*t.app).recordings.empty());

    // A page that could not make the project gives it back; the next taker gets it.
    return_recording(*t.app, "b", takes["b"]);
    EXPECT_EQ(ids_of(awaiting_recordings(*t.app)), std::vector<std::string>{"b"});
    EXPECT_EQ(ids_of(take_finished_recordings(*t.app).recordings), std::vector<std::string>{"b"});
    // Only a taken recording can be given back or saved.
    EXPECT_THROW(return_recording(*t.app, "nobody", "anyTake"), FixedFailure);
    EXPECT_THROW(recording_saved(*t.app, "nobody", "anyTake", t.root.path / "audio.wav"), FixedFailure);
}

// A page says the recording is in its project: only a complete copy of its audio is believed.
// Then the record says so and the recording's own files and record go; a copy that is short,
// missing or not named by an absolute path is refused, and everything stays.
TEST_F(Home, ARecordingIsSavedOnlyWithACompleteCopyOfItsAudio) {
    fs::path day = old_day();
    fs::path project = t.root.path / "project";
    fs::create_directories(project);
    RecordingJournal j = cut_short_journal("Saved00001", {"capture-a.wav"});
    j.state = JournalState::Awaiting;
    j.file = "Saved00001.wav";
    j.name = "Hearing.wav";
    write_journal(day, j);
    std::ofstream(day / "Saved00001.wav") << "sixteen bytes!!!";
    std::ofstream(day / "capture-a.wav") << "raw";
    note_recording_awaiting(*t.app, finished("Saved00001", day));
    std::vector<FinishedRecording> taken = take_finished_recordings(*t.app).recordings;
    ASSERT_EQ(taken.size(), 1u);
    const std::string take = taken[0].take;

    struct Case {
        const char* what;
        std::optional<std::string> copy;  // the copy's content; none: no copy
        fs::path path;
        const char* refusal;
    };
    const Case refused[] = {
        {"an empty copy", "", project / "audio.wav", "incomplete: it holds 0 of 16 bytes"},
        {"a short copy", "sixteen", project / "audio.wav", "incomplete: it holds 7 of 16 bytes"},
        {"no copy", std::nullopt, project / "audio.wav", "cannot be read: No such file or directory"},
        {"a relative path", "sixteen bytes!!!", "audio.wav", "not named by an absolute path"},
    };
    for (const Case& c : refused) {
        fs::remove(project / "audio.wav");
        if (c.copy) std::ofstream(project / "audio.wav") << *c.copy;
        try {
            recording_saved(*t.app, "Saved00001", take, c.path);
            ADD_FAILURE() << c.what << " was taken for the recording";
        } catch (const FixedFailure& e) {
            EXPECT_NE(std::string(e.what()).find(c.refusal), std::string::npos) << c.what << ": " << e.what();
        }
        EXPECT_EQ(read_journal(journal_path(day, "Saved00001")).state, JournalState::Awaiting) << c.what;
        EXPECT_EQ(names_in(day), (std::set<std::string>{"recording-Saved00001.json", "Saved00001.wav", "capture-a.wav"}));
    }
    // Still taken: the page gives it back after a refusal, or saves it with a complete copy.
    fs::copy_file(day / "Saved00001.wav", project / "audio.wav", fs::copy_options::overwrite_existing);
    recording_saved(*t.app, "Saved00001", take, project / "audio.wav");
    EXPECT_TRUE(names_in(day).empty());
}

// A page's take ends once: saved or given back, whichever call comes first. Calls of one take may
// cross (an answer lost on its way, a page that says it again, a request that arrives late): a
// repeated call answers what was decided, a contrary one is refused saying what was decided, and a
// call of an earlier take never acts on a later one. Nothing the winner needs is removed.
TEST_F(Home, SavingAndGivingBackATakeAreDecidedOnce) {
    fs::path day = old_day();
    fs::path project = t.root.path / "project";
    fs::create_directories(project);
    RecordingJournal j = cut_short_journal("Crossing01", {});
    j.state = JournalState::Awaiting;
    j.file = "Crossing01.wav";
    j.name = "Hearing.wav";
    write_journal(day, j);
    std::ofstream(day / "Crossing01.wav") << "sixteen bytes!!!";
    note_recording_awaiting(*t.app, finished("Crossing01", day));
    for (const char* copy : {"first.wav", "second.wav"}) fs::copy_file(day / "Crossing01.wav", project / copy);
    auto answer = [](auto call) -> std::string {
        try {
            call();
            return "done";
        } catch (const FixedFailure& e) {
            return e.what();
        }
    };
    auto outcome = [&](const std::string& take, const std::string& id = "Crossing01") {
        return take_state_json(recording_take_state(*t.app, id, take)).dump();
    };

    // The first page gives its take back, and says so again (the first answer was lost).
    std::string first = take_finished_recordings(*t.app).recordings.at(0).take;
    for (int i = 0; i < 2; ++i) EXPECT_EQ(answer([&] { return_recording(*t.app, "Crossing01", first); }), "done");
    // A second page takes it; the first page's save, late on its way, is refused and removes nothing.
    std::string second = take_finished_recordings(*t.app).recordings.at(0).take;
    EXPECT_NE(second, first);
    EXPECT_EQ(answer([&] { recording_saved(*t.app, "Crossing01", first, project / "first.wav"); }),
              "The recording \"Crossing01\" was given back; this take no longer holds it");
    EXPECT_EQ(read_journal(journal_path(day, "Crossing01")).state, JournalState::Awaiting);
    EXPECT_TRUE(fs::exists(day / "Crossing01.wav"));
    EXPECT_EQ(outcome(first), R"({"state":"givenBack","audioPath":null})");
    EXPECT_EQ(outcome(second), R"({"state":"undecided","audioPath":null})");

    // The second page saves, and says so again; its give-back and a save naming another copy are refused.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(answer([&] { recording_saved(*t.app, "Crossing01", second, project / "second.wav"); }), "done");
    std::string in_project = (project / "second.wav").string();
    EXPECT_EQ(answer([&] { return_recording(*t.app, "Crossing01", second); }),
              "The recording \"Crossing01\" was saved in the project whose audio is " + in_project + "; it cannot be given back");
    EXPECT_EQ(answer([&] { recording_saved(*t.app, "Crossing01", second, project / "first.wav"); }),
              "The recording \"Crossing01\" was saved already, in the project whose audio is " + in_project);
    EXPECT_EQ(answer([&] { return_recording(*t.app, "Crossing01", first); }), "done");  // the first take's end stands
    EXPECT_EQ(outcome(second), shell::ordered_json({{"state", "saved"}, {"audioPath", in_project}}).dump());
    EXPECT_EQ(outcome(first), R"({"state":"givenBack","audioPath":null})");
    EXPECT_EQ(outcome(second, "Unknown001"), R"({"state":"unknown","audioPath":null})");
    EXPECT_TRUE(names_in(day).empty());
    EXPECT_TRUE(fs::exists(project / "second.wav"));
    EXPECT_TRUE(take_finished_recordings(*t.app).recordings.empty());
}

// A give-back that comes while a save of the same take is being decided (the page lost the save's
// answer and gives the recording back) waits for that decision, and loses to it: the page is told
// that its project holds the recording, whose own file is gone.
TEST_F(Home, AGiveBackWhileTheSaveIsDecidedWaitsAndLoses) {
    fs::path day = old_day();
    fs::path copy = t.root.path / "audio.wav";
    RecordingJournal j = cut_short_journal("Crossing02", {});
    j.state = JournalState::Awaiting;
    j.file = "Crossing02.wav";
    write_journal(day, j);
    std::ofstream(day / "Crossing02.wav") << "sixteen bytes!!!";
    fs::copy_file(day / "Crossing02.wav", copy);
    note_recording_awaiting(*t.app, finished("Crossing02", day));
    std::string take = take_finished_recordings(*t.app).recordings.at(0).take;
    // The record becomes a pipe: the save, once it has checked the copy, reads it and waits there
    // until the test writes the record's text.
    std::string record_text;
    {
        std::ifstream in(journal_path(day, "Crossing02"));
        record_text.assign(std::istreambuf_iterator<char>(in), {});
    }
    fs::remove(journal_path(day, "Crossing02"));
    ASSERT_EQ(::mkfifo(journal_path(day, "Crossing02").c_str(), 0600), 0) << std::strerror(errno);

    auto save = std::async(std::launch::async, [&] { recording_saved(*t.app, "Crossing02", take, copy); });
    int fd = -1;  // opens once the save reads the record
    ASSERT_TRUE(eventually([&] { return (fd = ::open(journal_path(day, "Crossing02").c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) >= 0; }));
    std::promise<void> asked;
    auto give_back = std::async(std::launch::async, [&]() -> std::string {
        asked.set_value();
        try {
            return_recording(*t.app, "Crossing02", take);
            return "given back";
        } catch (const FixedFailure& e) {
            return e.what();
        }
    });
    asked.get_future().wait();
    ASSERT_EQ(::write(fd, record_text.data(), record_text.size()), static_cast<ssize_t>(record_text.size()));
    ::close(fd);
    save.get();
    EXPECT_EQ(give_back.get(), "The recording \"Crossing02\" was saved in the project whose audio is " + copy.string() +
                                   "; it cannot be given back");
    EXPECT_EQ(recording_take_state(*t.app, "Crossing02", take).outcome, TakeOutcome::Saved);
    EXPECT_TRUE(fs::exists(copy));
    EXPECT_TRUE(names_in(day).empty());
    EXPECT_TRUE(awaiting_recordings(*t.app).empty());
}

TEST_F(Home, FailedRecoveriesAreToldOnce) {
    fs::path day = old_day();
    note_failed_recovery(*t.app, FailedRecovery{day, "first"});
    TakenRecordings first = take_finished_recordings(*t.app);
    ASSERT_EQ(first.failed_recoveries.size(), 1u);
    EXPECT_EQ(failed_recovery_json(first.failed_recoveries[0]),
              (shell::ordered_json{{"folder", day.string()}, {"reason", "first"}}));
    note_failed_recovery(*t.app, FailedRecovery{day, "later"});
    TakenRecordings second = take_finished_recordings(*t.app);
    ASSERT_EQ(second.failed_recoveries.size(), 1u);
    EXPECT_EQ(second.failed_recoveries[0].reason, "later");
    EXPECT_TRUE(take_finished_recordings(*t.app).failed_recoveries.empty());
}

// Stop pressed while the start still opens the devices ends that recording as soon as it has
// started; a stop with nothing started or starting changes nothing.
TEST_F(Home, StopWhileTheStartOpensItsDevicesEndsThatRecording) {
    EXPECT_FALSE(take_recording_to_stop(*t.app).has_value());
    reserve_recording_start(*t.app);
    EXPECT_FALSE(take_recording_to_stop(*t.app).has_value());  // kept for the start
    auto session = std::make_shared<RecordingSession>();
    EXPECT_TRUE(note_recording_started(*t.app, "one", session, RecordingInfo{}));
    ASSERT_TRUE(current_recording(*t.app).has_value());
    EXPECT_EQ(current_recording(*t.app)->phase, RecordingPhase::Finishing);
    EXPECT_FALSE(take_recording_to_stop(*t.app).has_value());  // it is no longer the running one

    // The stop was for that start only: the next one records until its own stop.
    reserve_recording_start(*t.app);
    EXPECT_FALSE(note_recording_started(*t.app, "two", session, RecordingInfo{}));
    EXPECT_EQ(current_recording(*t.app)->phase, RecordingPhase::Recording);
    auto stopped = take_recording_to_stop(*t.app);
    ASSERT_TRUE(stopped.has_value());
    EXPECT_EQ(stopped->first, "two");
    EXPECT_EQ(stopped->second, session);

    // A failed start forgets a stop it received.
    reserve_recording_start(*t.app);
    take_recording_to_stop(*t.app);
    release_recording_start(*t.app);
    reserve_recording_start(*t.app);
    EXPECT_FALSE(note_recording_started(*t.app, "three", session, RecordingInfo{}));
}

// Every whole frame that reached the disk counts, whatever the header said when the process ended.
TEST(MendWavSizes, SizesComeFromTheFilesLength) {
    testsupport::TempDir dir;
    fs::path cut = dir.path / "cut.wav";
    write_cut_capture(cut, 0.5, 440);
    MendedCapture mended = mend_wav_sizes(cut);
    EXPECT_EQ(mended.data_bytes, 24000u * 8);
    EXPECT_EQ(mended.format.bytes_per_sample(), 4u);
    EXPECT_FALSE(mended.oversized);
    EXPECT_EQ(u32_at(cut, 64), 24000u * 8);          // data size of the 68-byte header
    EXPECT_EQ(u32_at(cut, 4), 24000u * 8 + 68 - 8);  // RIFF size
    EXPECT_NEAR(testsupport::media_seconds(cut), 0.5, 0.01);

    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case refused[] = {
        {"empty", ""},
        {"a header cut short", std::string("RIFF\0\0\0\0WAVEfmt ", 16)},
        {"another kind of file", std::string(100, 'x')},
    };
    for (const auto& c : refused) {
        fs::path f = dir.path / "refused.wav";
        std::ofstream(f, std::ios::binary) << c.bytes;
        EXPECT_THROW(mend_wav_sizes(f), Error) << c.what;
    }
    EXPECT_THROW(mend_wav_sizes(dir.path / "missing.wav"), Error);
}

TEST(RecordingJournal, DamagedOrForeignRecordsAreRefused) {
    testsupport::TempDir dir;
    RecordingJournal j = cut_short_journal("Journal001", {"a.wav", "b.wav"}, "Vista ñ");
    write_journal(dir.path, j);
    RecordingJournal back = read_journal(journal_path(dir.path, "Journal001"));
    EXPECT_EQ(back.captures, j.captures);
    EXPECT_EQ(back.recording_name, j.recording_name);
    EXPECT_EQ(back.devices.size(), 1u);

    const std::pair<const char*, std::string> damaged[] = {
        {"not JSON", "{\"id\":"},
        {"a capture outside the folder", R"({"id":"J2","state":"recording","startedAt":1,"devices":[],"recordingName":null,"captures":["../x.wav"]})"},
        {"an unknown state", R"({"id":"J2","state":"lost","startedAt":1,"devices":[],"recordingName":null,"captures":[]})"},
        {"an id that is not its name", R"({"id":"other","state":"recording","startedAt":1,"devices":[],"recordingName":null,"captures":[]})"},
        {"a finished one without its file", R"({"id":"J2","state":"awaiting","startedAt":1,"devices":[],"recordingName":null,"captures":[]})"},
    };
    for (const auto& [what, text] : damaged) {
        std::ofstream(journal_path(dir.path, "J2")) << text;
        EXPECT_THROW(read_journal(journal_path(dir.path, "J2")), Error) << what;
    }
}

const FinishedRecording* with_id(const std::vector<FinishedRecording>& list, const std::string& id) {
    for (const auto& f : list)
        if (f.id == id) return &f;
    return nullptr;
}

// What an earlier run left in any day's folder: a recording cut short is finished as a stop
// finishes it (named after the time its captures were last written), a finished one still there
// awaits again, one whose project was made loses what is left of its files, and what cannot be
// recovered stays where it is and is told.
TEST_F(Home, AnEarlierRunsRecordingsAreRecoveredAtStart) {
    fs::path day = old_day();
    fs::path project = t.root.path / "project";
    fs::create_directories(project);
    // Cut short: two captures (mixed), a third the device never opened.
    write_cut_capture(day / "micAAAAAAA.wav", 1.0, 440);
    write_cut_capture(day / "outBBBBBBB.wav", 0.6, 1000);
    std::time_t last_write = 1767261600;  // 2026-01-01 10:00:00 UTC
    set_modified(day / "micAAAAAAA.wav", last_write - 5);
    set_modified(day / "outBBBBBBB.wav", last_write);
    write_journal(day, cut_short_journal("CutShort01", {"micAAAAAAA.wav", "outBBBBBBB.wav", "neverOpen.wav"}));
    // Cut short with one capture that cannot be read: the other is recovered, the bad one stays.
    write_cut_capture(day / "capture-good.wav", 0.5, 440);
    std::ofstream(day / "capture-bad.wav") << std::string(200, 'x');
    write_journal(day, cut_short_journal("Partial001", {"capture-bad.wav", "capture-good.wav"}, "Partial"));
    // Cut short before anything reached the disk: nothing to offer, nothing kept.
    std::ofstream(day / "emptyCCCCC.wav").flush();
    write_journal(day, cut_short_journal("NoAudio001", {"emptyCCCCC.wav"}));
    // Finished, never taken.
    std::ofstream(day / "Hearing.wav") << "audio";
    RecordingJournal awaiting = cut_short_journal("Awaiting01", {}, "Hearing");
    awaiting.state = JournalState::Awaiting;
    awaiting.file = "Hearing.wav";
    awaiting.name = "Hearing.wav";
    awaiting.warning = "reduced";
    write_journal(day, awaiting);
    // Finished, but its file is gone and no capture is left: nothing says it is in a project.
    RecordingJournal vanished = awaiting;
    vanished.id = "Vanished01";
    vanished.file = "Vanished.wav";
    write_journal(day, vanished);
    // In a project, but the run ended before the recording's own files and record went.
    std::ofstream(day / "Moved.wav") << "audio";
    std::ofstream(project / "audio.wav") << "audio";
    RecordingJournal saved = awaiting;
    saved.id = "InProject1";
    saved.state = JournalState::Saved;
    saved.file = "Moved.wav";
    saved.project_audio = (project / "audio.wav").string();
    write_journal(day, saved);
    // Its project is gone again while the recording's file is still there: offered again.
    std::ofstream(day / "Again.wav") << "audio";
    RecordingJournal again = saved;
    again.id = "Again00001";
    again.file = "Again.wav";
    again.project_audio = (project / "gone.wav").string();
    write_journal(day, again);
    // Damaged, in a folder of its own (today's).
    fs::path today = day_temp_dir();
    std::ofstream(today / "keptDDDDDD.wav") << "half";
    std::ofstream(journal_path(today, "Damaged001")) << "{";

    recover_recordings(*t.app);
    ASSERT_TRUE(eventually([&] { return awaiting_recordings(*t.app).size() == 4; }));

    std::vector<FinishedRecording> offered = awaiting_recordings(*t.app);
    const FinishedRecording* earlier = with_id(offered, "Awaiting01");
    ASSERT_TRUE(earlier);
    EXPECT_EQ(earlier->path, day / "Hearing.wav");
    EXPECT_EQ(earlier->warning, "reduced");
    EXPECT_TRUE(earlier->recovered);
    ASSERT_TRUE(with_id(offered, "Again00001"));
    EXPECT_EQ(read_journal(journal_path(day, "Again00001")).state, JournalState::Awaiting);
    const FinishedRecording* cut = with_id(offered, "CutShort01");
    ASSERT_TRUE(cut);
    EXPECT_TRUE(cut->recovered);
    EXPECT_EQ(cut->folder, day);
    EXPECT_EQ(cut->path, day / (timestamp_name(last_write) + ".wav"));
    EXPECT_EQ(cut->started_at_ms, 1700000000000);
    EXPECT_NEAR(testsupport::media_seconds(cut->path), 1.0, 0.05);  // the longer capture, in full
    EXPECT_FALSE(current_recording(*t.app).has_value());  // a recovered one never shows as running
    const FinishedRecording* partial = with_id(offered, "Partial001");
    ASSERT_TRUE(partial);
    EXPECT_NEAR(testsupport::media_seconds(partial->path), 0.5, 0.05);
    ASSERT_TRUE(partial->warning);
    EXPECT_NE(partial->warning->find("could not be recovered"), std::string::npos) << *partial->warning;
    EXPECT_NE(partial->warning->find("capture-bad.wav"), std::string::npos) << *partial->warning;

    // Records now say the recordings await their projects; captures and empty leftovers are gone,
    // what could not be used stays, and so does the record nothing is known of.
    EXPECT_EQ(read_journal(journal_path(day, "CutShort01")).state, JournalState::Awaiting);
    EXPECT_EQ(names_in(day),
              (std::set<std::string>{"recording-CutShort01.json", cut->path.filename().string(), "recording-Partial001.json",
                                     partial->path.filename().string(), "capture-bad.wav", "recording-Awaiting01.json",
                                     "Hearing.wav", "recording-Vanished01.json", "recording-Again00001.json", "Again.wav"}));
    EXPECT_TRUE(fs::exists(project / "audio.wav"));
    ASSERT_EQ(events_named("record_finish").size(), 2u);

    TakenRecordings taken = take_finished_recordings(*t.app);
    EXPECT_EQ(taken.recordings.size(), 4u);
    ASSERT_EQ(taken.failed_recoveries.size(), 2u);
    std::map<fs::path, std::string> failures;
    for (const auto& f : taken.failed_recoveries) failures[f.folder] = f.reason;
    EXPECT_EQ(failures[today], "The record recording-Damaged001.json is not JSON");
    EXPECT_EQ(failures[day], "Its finished file Vanished.wav is missing, and none of its captures is left");
    EXPECT_TRUE(fs::exists(today / "keptDDDDDD.wav"));
    EXPECT_TRUE(fs::exists(journal_path(today, "Damaged001")));

    // The cleaner of a later start keeps the folders while they hold a recording or a capture.
    clean_old_temp_folders(*t.app);
    EXPECT_TRUE(fs::exists(cut->path));
    EXPECT_TRUE(fs::exists(day / "Hearing.wav"));
    for (const auto& f : taken.recordings) {
        fs::path copy = project / (f.id + ".wav");
        fs::copy_file(f.path, copy);
        recording_saved(*t.app, f.id, f.take, copy);
    }
    fs::remove(journal_path(day, "Vanished01"));
    clean_old_temp_folders(*t.app);
    EXPECT_EQ(names_in(day), std::set<std::string>{"capture-bad.wav"});
    fs::remove(day / "capture-bad.wav");
    clean_old_temp_folders(*t.app);
    EXPECT_FALSE(fs::exists(day));
}

// The finishing step trusts nothing it has not checked. ffmpeg may exit with 0 and leave an empty
// or a short file (a full disk does that), and the record may not be writable: either way the
// captures stay as they are, the recording still awaits its project, and a later start recovers
// it from what the disk holds.
TEST_F(Home, AFinishedFileReplacesItsCapturesOnlyOnceCheckedAndRecorded) {
    testsupport::TempDir bin;
    fs::path fake = bin.path / "ffmpeg";
    std::ofstream(fake) << "#!/bin/sh\n"
                           "# The conversion (-ar) exits with 0 but leaves an empty or a short file; all else is ffmpeg.\n"
                           "case \" $* \" in *\" -ar \"*) ;; *) exec /usr/bin/ffmpeg \"$@\";; esac\n"
                           "for a; do case \"$a\" in file:*) out=\"${a#file:}\";; esac; done\n"
                           "if [ \"$FAKE_CONVERSION\" = empty ]; then : > \"$out\"; exit 0; fi\n"
                           "exec /usr/bin/ffmpeg -t 0.2 \"$@\"\n";
    fs::permissions(fake, fs::perms::owner_all);
    testsupport::ScopedEnv path{"PATH", bin.path.string() + ":" + std::getenv("PATH")};

    struct Case {
        const char* what;
        const char* conversion;  // the fake's mode; none: the conversion works
        bool record_blocked;
        const char* warning;     // part of the finished recording's warning
    };
    const Case cases[] = {
        {"an empty conversion", "empty", false, "it is not a readable WAV file"},
        {"a short conversion", "short", false, "it holds 0.2 s of the 3.0 s recorded"},
        {"a record that cannot be written", nullptr, true, nullptr},
    };
    int n = 0;
    for (const Case& c : cases) {
        fs::path day = root() / ("zuvo_temp_2020-02-0" + std::to_string(++n));
        fs::create_directories(day);
        std::string id = "Checked00" + std::to_string(n);
        write_cut_capture(day / "capture-mic.wav", 3.0, 440);
        write_cut_capture(day / "capture-out.wav", 2.0, 1000);
        write_journal(day, cut_short_journal(id, {"capture-mic.wav", "capture-out.wav"}));
        testsupport::ScopedEnv mode{"FAKE_CONVERSION", c.conversion ? std::optional<std::string>(c.conversion) : std::nullopt};
        fs::path blocked = journal_path(day, id).string() + ".tmp";
        if (c.record_blocked) fs::create_directory(blocked);  // the record's replacement cannot be written

        testsupport::TestApp first;
        recover_recordings(*first.app);
        ASSERT_TRUE(eventually([&] { return awaiting_recordings(*first.app).size() == 1; })) << c.what;
        FinishedRecording offered = awaiting_recordings(*first.app)[0];
        // Nothing the recording came from is gone, and what the record names holds the audio.
        EXPECT_TRUE(fs::exists(day / "capture-mic.wav")) << c.what;
        EXPECT_TRUE(fs::exists(day / "capture-out.wav")) << c.what;
        RecordingJournal record = read_journal(journal_path(day, id));
        if (c.warning) {
            ASSERT_TRUE(offered.warning) << c.what;
            EXPECT_NE(offered.warning->find(c.warning), std::string::npos) << c.what << ": " << *offered.warning;
            EXPECT_EQ(record.state, JournalState::Awaiting) << c.what;
            EXPECT_NEAR(testsupport::media_seconds(day / record.file), 3.0, 0.05) << c.what;
            EXPECT_EQ(offered.path, day / record.file) << c.what;
            // It goes by the name the recording was to have, not by the unconverted file's.
            EXPECT_NE(offered.name, record.file) << c.what;
            EXPECT_EQ(record.name, offered.name) << c.what;
        } else {
            EXPECT_EQ(record.state, JournalState::Recording) << c.what;
        }
        fs::remove(blocked);

        // A later start recovers it from the disk alone.
        testsupport::TestApp later;
        recover_recordings(*later.app);
        ASSERT_TRUE(eventually([&] { return awaiting_recordings(*later.app).size() == 1; })) << c.what;
        FinishedRecording again = awaiting_recordings(*later.app)[0];
        EXPECT_EQ(again.id, id) << c.what;
        EXPECT_NEAR(testsupport::media_seconds(again.path), 3.0, 0.05) << c.what;
        fs::remove_all(day);  // the next case's start would offer it too
    }
}

namespace {

// A stream whose first audio arrives when the test says.
struct DeliveringStream : CaptureStream {
    std::atomic<std::chrono::steady_clock::rep> at{0};  // 0: nothing yet
    void play() override {}
    void pause() override {}
    void deliver(std::chrono::steady_clock::time_point when) { at = when.time_since_epoch().count(); }
    std::optional<std::chrono::steady_clock::time_point> first_audio_at() const override {
        auto ticks = at.load();
        if (ticks == 0) return std::nullopt;
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks));
    }
};

struct TimingForTest {
    RecordingTiming before = recording_timing();
    explicit TimingForTest(std::chrono::milliseconds first_audio_wait) {
        recording_timing().first_audio_poll = std::chrono::milliseconds(1);
        recording_timing().first_audio_wait = first_audio_wait;
        recording_timing().pending_mix_retry = std::chrono::milliseconds(20);
    }
    ~TimingForTest() { recording_timing() = before; }
};

}  // namespace

// A recording starts when its streams play, and records once every device has delivered its
// first audio: then its time counts from the first of them, the pages hear "record_started", and
// its record says where each capture begins. After the wait, one device's audio is enough; the
// late one's start is recorded when it comes. A stop while it starts ends the wait.
TEST_F(Home, ARecordingRecordsFromItsFirstAudioOnceEveryDeviceHasDelivered) {
    struct Case {
        const char* what;
        std::chrono::milliseconds wait;
        bool late_device;  // the second device delivers only after the recording records
    };
    const Case cases[] = {{"every device delivers", std::chrono::hours(1), false},
                          {"one device is late", std::chrono::milliseconds(0), true}};
    int n = 0;
    for (const Case& c : cases) {
        TimingForTest timing(c.wait);
        std::string id = "Starting0" + std::to_string(++n);
        auto session = std::make_shared<RecordingSession>();
        std::vector<DeliveringStream*> streams;
        for (int i = 0; i < 2; ++i) {
            auto stream = std::make_unique<DeliveringStream>();
            streams.push_back(stream.get());
            session->streams.push_back(std::make_shared<StreamSlot>());
            session->streams.back()->stream = std::move(stream);
        }
        reserve_recording_start(*t.app);
        ASSERT_FALSE(note_recording_started(*t.app, id, session, RecordingInfo{RecordingPhase::Starting, 1000, {}, {}, false, nullptr}));
        std::mutex mutex;
        std::vector<FirstAudio> recorded;
        std::thread watch([&] {
            auto record = [&](const FirstAudio& f) {
                std::lock_guard lock(mutex);
                recorded.push_back(f);
            };
            std::optional<FirstAudio> first = await_first_audio(*t.app, id, *session, record);
            ASSERT_TRUE(first);
            if (!first->complete) await_late_devices(*t.app, id, *session, first->started_at_ms, record);
        });
        EXPECT_EQ(recording_state_json(current_recording(*t.app))["phase"], "starting") << c.what;

        auto zero = std::chrono::steady_clock::now() - std::chrono::seconds(2);
        std::int64_t zero_ms = wall_clock_ms_of(zero);
        streams[1]->deliver(zero);
        if (!c.late_device) {
            EXPECT_EQ(current_recording(*t.app)->phase, RecordingPhase::Starting) << c.what;  // one of two
            streams[0]->deliver(zero + std::chrono::milliseconds(700));
        }
        ASSERT_TRUE(eventually([&] { return current_recording(*t.app)->phase == RecordingPhase::Recording; })) << c.what;
        EXPECT_NEAR(static_cast<double>(current_recording(*t.app)->started_at_ms), static_cast<double>(zero_ms), 20) << c.what;
        if (c.late_device) streams[0]->deliver(zero + std::chrono::milliseconds(700));
        watch.join();  // done once every device has delivered
        ASSERT_EQ(recorded.size(), c.late_device ? 2u : 1u) << c.what;
        EXPECT_EQ(recorded.front().started_at_ms, current_recording(*t.app)->started_at_ms) << c.what;
        EXPECT_EQ(recorded.back().complete, true) << c.what;
        ASSERT_EQ(recorded.back().capture_starts.size(), 2u);
        EXPECT_NEAR(recorded.back().capture_starts[0], 0.7, 1e-6) << c.what;
        EXPECT_EQ(recorded.back().capture_starts[1], 0) << c.what;
        std::vector<std::string> started = events_named(kRecordStartedEvent);
        ASSERT_EQ(started.size(), static_cast<std::size_t>(n)) << c.what;
        EXPECT_EQ(json::parse(started.back()), (json{{"startedAt", current_recording(*t.app)->started_at_ms}})) << c.what;
        take_recording_to_stop(*t.app);
        forget_recording(*t.app, id);
    }

    // Stopped while it starts: it never shows as recording, and the watch ends.
    TimingForTest timing(std::chrono::hours(1));
    auto session = std::make_shared<RecordingSession>();
    session->streams.push_back(std::make_shared<StreamSlot>());
    session->streams.back()->stream = std::make_unique<DeliveringStream>();
    reserve_recording_start(*t.app);
    note_recording_started(*t.app, "Stopped001", session, RecordingInfo{RecordingPhase::Starting, 1000, {}, {}, false, nullptr});
    bool told = false;
    auto waited = std::async(std::launch::async, [&] {
        return await_first_audio(*t.app, "Stopped001", *session, [&](const FirstAudio&) { told = true; });
    });
    auto stopped = take_recording_to_stop(*t.app);
    ASSERT_TRUE(stopped);
    EXPECT_EQ(stopped->first, "Stopped001");
    EXPECT_FALSE(waited.get().has_value());
    EXPECT_FALSE(told);
    EXPECT_EQ(events_named(kRecordStartedEvent).size(), 2u);
}

namespace {

// A recording an earlier run left cut short below the state folder `state`: a microphone's 3 s of
// 440 Hz and the output device's 2 s of 1000 Hz, whose audio arrived a second after the
// microphone's. Answers its working folder.
fs::path leave_cut_short_recording(const fs::path& state, const std::string& id) {
    fs::path day = state / kWorkingRootName / "zuvo_temp_2020-03-01";
    fs::create_directories(day);
    write_cut_capture(day / "capture-mic.wav", 3.0, 440);
    write_cut_capture(day / "capture-out.wav", 2.0, 1000);
    RecordingJournal cut = cut_short_journal(id, {"capture-mic.wav", "capture-out.wav"}, "Hearing");
    cut.capture_starts = {0, 1.0};
    write_journal(day, cut);
    return day;
}

// The one recording that awaits, gone on as part of its audio: its captures' mix is still to be made.
FinishedRecording the_partial_recording(shell::App& app) {
    EXPECT_TRUE(eventually([&] { return awaiting_recordings(app).size() == 1; }));
    FinishedRecording partial = awaiting_recordings(app).at(0);
    EXPECT_NE(partial.warning.value_or("").find(kMixPendingNote), std::string::npos) << partial.warning.value_or("no warning");
    return partial;
}

// Leaves `room` bytes free on the disk of `folder` (a file takes the rest); answers that file.
fs::path leave_room(const fs::path& folder, std::uintmax_t room) {
    fs::path filler = folder / "filler";
    std::uintmax_t free = fs::space(folder).available;
    std::ofstream out(filler, std::ios::binary);
    std::vector<char> block(4096);
    for (std::uintmax_t written = 0; written + room < free; written += block.size())
        out.write(block.data(), static_cast<std::streamsize>(block.size()));
    return filler;
}

}  // namespace

// The disk has room to convert one capture but not to mix two. The recording reaches the page as
// that conversion, its captures stay beside their record (which says the mix is still to be
// made), also once the page has made its project; when room returns the mix is made from them,
// each capture from where its record says it began, and offered as the recording; only then do
// the captures go. Recovery at a start goes the same way.
TEST(HomeOnASmallDisk, AMixTheDiskRefusesIsMadeFromTheKeptCapturesOnceThereIsRoom) {
    testsupport::TempDir dir;
    testsupport::SmallDisk disk(dir.path / "state", 12 << 20);
    testsupport::ScopedEnv state{"XDG_STATE_HOME", disk.path.string()};
    TimingForTest timing(std::chrono::hours(1));
    fs::path day = leave_cut_short_recording(disk.path, "Pending001");
    fs::path filler = leave_room(disk.path, 400 << 10);  // a 3 s conversion takes 96 KB, the mix 576 KB

    testsupport::TestApp t;
    recover_recordings(*t.app);
    FinishedRecording partial = the_partial_recording(*t.app);
    EXPECT_NEAR(testsupport::media_seconds(partial.path), 3.0, 0.05);  // the best capture, playable
    RecordingJournal record = read_journal(journal_path(day, "Pending001"));
    EXPECT_TRUE(record.mix_pending);
    EXPECT_EQ(record.capture_starts, (std::vector<double>{0, 1.0}));
    EXPECT_TRUE(fs::exists(day / "capture-mic.wav"));
    EXPECT_TRUE(fs::exists(day / "capture-out.wav"));

    // The page makes its project of it: its file goes, the captures and their record stay.
    auto taken = take_finished_recordings(*t.app).recordings;
    ASSERT_EQ(taken.size(), 1u);
    fs::path copy = dir.path / "project.wav";
    fs::copy_file(partial.path, copy);
    recording_saved(*t.app, "Pending001", taken[0].take, copy);
    EXPECT_FALSE(fs::exists(partial.path));
    EXPECT_EQ(names_in(day), (std::set<std::string>{"capture-mic.wav", "capture-out.wav", "recording-Pending001.json"}));
    EXPECT_EQ(read_journal(journal_path(day, "Pending001")).state, JournalState::Saved);

    // Room returns: the mix is made and offered; the captures go once it is recorded.
    fs::remove(filler);
    ASSERT_TRUE(eventually([&] { return awaiting_recordings(*t.app).size() == 1; }));
    FinishedRecording mixed = awaiting_recordings(*t.app)[0];
    EXPECT_EQ(mixed.id, "Pending001");
    EXPECT_NEAR(testsupport::media_seconds(mixed.path), 3.0, 0.05);
    EXPECT_GT(testsupport::tone_level(mixed.path, 440, 0, 3), 0.05);
    EXPECT_LT(testsupport::tone_level(mixed.path, 1000, 0, 0.9), 0.01) << "the later capture is laid from the start";
    EXPECT_GT(testsupport::tone_level(mixed.path, 1000, 1.1, 3), 0.05);
    ASSERT_TRUE(mixed.warning);
    EXPECT_NE(mixed.warning->find("only part of its audio"), std::string::npos) << *mixed.warning;
    EXPECT_EQ(names_in(day), (std::set<std::string>{mixed.path.filename().string(), "recording-Pending001.json"}));
    record = read_journal(journal_path(day, "Pending001"));
    EXPECT_EQ(record.state, JournalState::Awaiting);
    EXPECT_FALSE(record.mix_pending);
    EXPECT_TRUE(fs::exists(copy));  // the earlier project is the page's

    // The mix is a take of its own: saved like any other, though its id was saved before.
    auto mix_taken = take_finished_recordings(*t.app).recordings;
    ASSERT_EQ(mix_taken.size(), 1u);
    EXPECT_NE(mix_taken[0].take, taken[0].take);
    fs::path mix_copy = dir.path / "project-mixed.wav";
    fs::copy_file(mixed.path, mix_copy);
    recording_saved(*t.app, "Pending001", mix_taken[0].take, mix_copy);
    EXPECT_TRUE(names_in(day).empty()) << testing::PrintToString(names_in(day));
}

namespace {

bool have_sound_server() { return std::getenv("PULSE_SERVER") && testsupport::run_process({"pactl", "info"}).status == 0; }

// A device of the session's sound server as the pages send it back.
AudioDevice device_named(const std::string& name) {
    DeviceSnapshot snapshot = enumerate_devices();
    for (std::size_t n = 0; n < snapshot.endpoints.size(); ++n)
        if (display_text(snapshot.endpoints[n]) == name)
            return AudioDevice{false, snapshot.endpoints[n].is_input, std::to_string(n), name};
    throw std::runtime_error("no device named " + name);
}


std::vector<fs::path> captures_in(const fs::path& day) {
    std::vector<fs::path> out;
    for (const std::string& name : names_in(day))
        if (name.rfind(kCapturePrefix, 0) == 0) out.push_back(day / name);
    return out;
}

// The page makes a project of the recording that awaits, which is only part of its audio (its
// captures' mix is still to be made): the captures stay, and once the disk has room their mix is
// made and offered; it holds both tones, and the captures then go. Answers the mix.
FinishedRecording save_then_await_the_mix(shell::App& app, const fs::path& day, const fs::path& project) {
    auto taken = take_finished_recordings(app).recordings;
    EXPECT_EQ(taken.size(), 1u);
    if (taken.size() != 1) return {};
    fs::copy_file(taken[0].path, project);
    recording_saved(app, taken[0].id, taken[0].take, project);
    std::vector<fs::path> captures = captures_in(day);
    EXPECT_EQ(captures.size(), 2u) << "the captures are the recording's only whole audio";
    if (captures.size() != 2) return {};
    EXPECT_TRUE(eventually([&] { return awaiting_recordings(app).size() == 1; }));
    FinishedRecording mixed = awaiting_recordings(app).at(0);
    EXPECT_EQ(mixed.id, taken[0].id);
    EXPECT_GT(testsupport::loudest_tone_level(mixed.path, 440), 0.01) << "the microphone's tone";
    EXPECT_GT(testsupport::loudest_tone_level(mixed.path, 1000), 0.01) << "the speakers' tone";
    EXPECT_EQ(read_journal(journal_path(day, mixed.id)).state, JournalState::Awaiting);
    EXPECT_TRUE(eventually([&] { return captures_in(day).empty(); }));  // they go once it is recorded
    return mixed;
}

// The two ways a disk refuses new files: no blocks left, or no inodes left (blocks to spare).
struct FullDisk {
    const char* what;
    void (*fill)(const fs::path&);
    void (*free)(const fs::path&);
};
const FullDisk kFullDisks[] = {{"no space", testsupport::fill_disk, testsupport::free_disk},
                               {"no inodes", testsupport::fill_inodes, testsupport::free_inodes}};

// Records the microphone and the speakers with the disk of `state` out of inodes from the start,
// and stops once both captures hold 2 s: answers the recording's working folder.
fs::path record_then_stop_without_inodes(shell::App& app, const fs::path& state) {
    start_recording(app, {device_named("Microphone"), device_named("Speakers")}, std::string("Hearing"));
    testsupport::fill_inodes(state);
    fs::path day = day_temp_dir();
    EXPECT_TRUE(eventually([&] {
        std::vector<fs::path> captures = captures_in(day);
        return captures.size() == 2 && std::all_of(captures.begin(), captures.end(), [](const fs::path& c) {
                   return wav_file_seconds(c).value_or(0) >= 2;
               });
    }));
    app.emit("stop_record", nullptr);
    return day;
}

std::size_t finish_events(testsupport::TestApp& t) {
    std::size_t n = 0;
    for (auto& d : t.frontend->events())
        if (d.message["event"] == "record_finish") ++n;
    return n;
}

// The page takes the recording that awaits (only part of its audio: its mix is still to be made)
// while the disk refuses files; its save is refused, and it gives the recording back.
void save_refused(shell::App& app, const fs::path& copy) {
    auto taken = take_finished_recordings(app).recordings;
    ASSERT_EQ(taken.size(), 1u);
    fs::copy_file(taken[0].path, copy);
    EXPECT_THROW(recording_saved(app, taken[0].id, taken[0].take, copy), FixedFailure);
    return_recording(app, taken[0].id, taken[0].take);
}

// Once `free` gives the disk room again, the backend alone, without a page asking, makes the
// mix of the recording's captures and tells the pages ("record_finish") that it awaits: the page
// that takes it then makes one project holding both devices' audio, and nothing is left behind.
void room_returns_then_one_project(testsupport::TestApp& t, const fs::path& day, const std::function<void()>& free,
                                   const fs::path& project) {
    std::size_t told = finish_events(t);
    free();
    ASSERT_TRUE(eventually([&] { return finish_events(t) > told; })) << "the pages are told once there is room";
    std::vector<FinishedRecording> awaiting = awaiting_recordings(*t.app);
    ASSERT_EQ(awaiting.size(), 1u);
    FinishedRecording mixed = awaiting[0];
    EXPECT_EQ(mixed.warning.value_or("").find(kMixPendingNote), std::string::npos) << mixed.warning.value_or("");
    EXPECT_GT(testsupport::loudest_tone_level(mixed.path, 440), 0.01) << "the microphone's tone";
    EXPECT_GT(testsupport::loudest_tone_level(mixed.path, 1000), 0.01) << "the speakers' tone";
    RecordingJournal record = read_journal(journal_path(day, mixed.id));
    EXPECT_EQ(record.state, JournalState::Awaiting);
    EXPECT_FALSE(record.mix_pending);
    EXPECT_TRUE(captures_in(day).empty());
    auto taken = take_finished_recordings(*t.app).recordings;
    ASSERT_EQ(taken.size(), 1u);
    fs::copy_file(taken[0].path, project);
    recording_saved(*t.app, taken[0].id, taken[0].take, project);
    EXPECT_TRUE(names_in(day).empty()) << testing::PrintToString(names_in(day));
    EXPECT_TRUE(awaiting_recordings(*t.app).empty());
}

}  // namespace

// A recording stopped while its disk has blocks but no inodes: its page's save is refused, and
// once the disk has inodes again the backend saves it in the same run, mixed first.
TEST(HomeOnASmallDiskWithSound, StoppedOnADiskWithoutInodesIsMixedAndOfferedOnceThereIsRoom) {
    if (!have_sound_server()) GTEST_SKIP() << "no PulseAudio server (run under scripts/with-session)";
    testsupport::TempDir dir;
    testsupport::SmallDisk disk(dir.path / "state", 64 << 20, 256);
    testsupport::ScopedEnv state{"XDG_STATE_HOME", disk.path.string()};
    TimingForTest timing(std::chrono::hours(1));
    Tone low("mic_feed", 440, dir.path), high("speakers", 1000, dir.path);
    testsupport::TestApp t;
    fs::path day = record_then_stop_without_inodes(*t.app, disk.path);
    the_partial_recording(*t.app);
    save_refused(*t.app, dir.path / "refused.wav");
    room_returns_then_one_project(t, day, [&] { testsupport::free_inodes(disk.path); }, dir.path / "project.wav");
}

// A recording an earlier run left (killed while the disk had no inodes, or quit at once while it
// was full of data), recovered at a start on the still full disk: its page's save is refused,
// and once the disk takes files again the backend saves it in the same run, mixed first.
TEST(HomeOnASmallDisk, RecoveredOnAFullDiskIsMixedAndOfferedOnceThereIsRoom) {
    testsupport::TempDir dir;
    testsupport::SmallDisk disk(dir.path / "state", 12 << 20, 64);
    testsupport::ScopedEnv state{"XDG_STATE_HOME", disk.path.string()};
    TimingForTest timing(std::chrono::hours(1));
    for (const FullDisk& c : kFullDisks) {
        SCOPED_TRACE(c.what);
        fs::path day = leave_cut_short_recording(disk.path, "Full001");
        c.fill(disk.path);
        testsupport::TestApp t;
        recover_recordings(*t.app);
        the_partial_recording(*t.app);
        fs::path project = dir.path / (std::string(c.what) + ".wav");
        save_refused(*t.app, dir.path / (std::string(c.what) + "-refused.wav"));
        room_returns_then_one_project(t, day, [&] { c.free(disk.path); }, project);
        EXPECT_LT(testsupport::tone_level(project, 1000, 0, 0.9), 0.01) << "the later capture is laid from its start";
    }
}

// A recording of this run on a disk that, from the moment it records, has blocks left but no
// inodes: the captures grow, but at Stop the disk takes neither their mix, nor its conversion, nor
// the rewrite of the record, which still says "recording". The recording goes on as its best
// capture, and the page's save is refused while no record can be written. Given back, it is no
// page's to take while it waits for room (a take would make a project of only some of its audio
// once the disk has room), though it still awaits its project; both captures stay. Once the disk has
// inodes again the backend mixes them first, and the page saves one project of both.
TEST(HomeOnASmallDiskWithSound, ARecordAndAMixBothRefusedThenSavedInOneRun) {
    if (!have_sound_server()) GTEST_SKIP() << "no PulseAudio server (run under scripts/with-session)";
    testsupport::TempDir dir;
    testsupport::SmallDisk disk(dir.path / "state", 64 << 20, 256);
    testsupport::ScopedEnv state{"XDG_STATE_HOME", disk.path.string()};
    TimingForTest timing(std::chrono::hours(1));
    Tone low("mic_feed", 440, dir.path), high("speakers", 1000, dir.path);
    testsupport::TestApp t;
    fs::path day = record_then_stop_without_inodes(*t.app, disk.path);
    FinishedRecording partial = the_partial_recording(*t.app);
    EXPECT_EQ(read_journal(journal_path(day, partial.id)).state, JournalState::Recording);

    auto taken = take_finished_recordings(*t.app).recordings;
    ASSERT_EQ(taken.size(), 1u);
    fs::path copy = dir.path / "refused.wav";
    fs::copy_file(partial.path, copy);
    EXPECT_THROW(recording_saved(*t.app, partial.id, taken[0].take, copy), FixedFailure);
    return_recording(*t.app, partial.id, taken[0].take);
    EXPECT_EQ(captures_in(day).size(), 2u);
    EXPECT_TRUE(take_finished_recordings(*t.app).recordings.empty()) << "held back while it waits for room";
    std::vector<FinishedRecording> awaiting = awaiting_recordings(*t.app);
    ASSERT_EQ(awaiting.size(), 1u);
    EXPECT_TRUE(awaiting[0].held_for_room);
    EXPECT_EQ(finished_recording_json(awaiting[0])["heldForRoom"], true);

    room_returns_then_one_project(t, day, [&] { testsupport::free_inodes(disk.path); }, dir.path / "project.wav");
}

// "Quit now" on a full disk leaves a record that says "recording" beside its captures, and the
// next start finds the disk still without inodes: the recording goes on as its best capture,
// unconverted, and nothing can be written. Once the disk has room and the page has saved it, its
// captures stay until their mix is made, each laid from where the record says it began.
TEST(HomeOnASmallDisk, AStartOnAStillFullDiskAfterQuitNowKeepsTheCapturesUntilMixed) {
    testsupport::TempDir dir;
    testsupport::SmallDisk disk(dir.path / "state", 12 << 20, 64);
    testsupport::ScopedEnv state{"XDG_STATE_HOME", disk.path.string()};
    TimingForTest timing(std::chrono::hours(1));
    recording_timing().room_poll = std::chrono::hours(1);  // the page takes it before the backend looks for room
    fs::path day = leave_cut_short_recording(disk.path, "QuitNow001");
    testsupport::fill_inodes(disk.path);

    testsupport::TestApp t;
    recover_recordings(*t.app);
    FinishedRecording partial = the_partial_recording(*t.app);
    EXPECT_EQ(partial.path, day / "capture-mic.wav");
    EXPECT_EQ(read_journal(journal_path(day, "QuitNow001")).state, JournalState::Recording);

    testsupport::free_inodes(disk.path);
    FinishedRecording mixed = save_then_await_the_mix(*t.app, day, dir.path / "project.wav");
    EXPECT_LT(testsupport::tone_level(mixed.path, 1000, 0, 0.9), 0.01) << "the later capture is laid from its start";
}

// A start refused because the disk cannot take its record leaves nothing in the working folder:
// neither the record nor its temporary file, which would hold one of the disk's files.
TEST(HomeOnASmallDisk, AStartTheDiskRefusesLeavesNoFileBehind) {
    testsupport::TempDir dir;
    testsupport::SmallDisk disk(dir.path / "state", 1 << 20, 64);
    testsupport::ScopedEnv state{"XDG_STATE_HOME", disk.path.string()};
    testsupport::TestApp t;
    fs::path day = day_temp_dir();
    for (const FullDisk& c : kFullDisks) {
        c.fill(disk.path);
        EXPECT_THROW(start_recording(*t.app, {AudioDevice{true, true, "0", "Microphone"}}, std::nullopt), Error) << c.what;
        c.free(disk.path);
        EXPECT_EQ(names_in(day), std::set<std::string>{}) << c.what;
        EXPECT_FALSE(current_recording(*t.app)) << c.what;
    }
}

namespace {

// The threads of the applications' task pools that are still there.
std::size_t background_threads() {
    std::size_t n = 0;
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        if (std::getline(comm, name) && name == "background") ++n;
    }
    return n;
}

}  // namespace

// An application that goes while a recording waits for room on its disk and for its mix (its
// record refused, its captures not mixed, the disk without inodes): the loops that hold it (the
// room watch, the mix's retry, the record's rewrite) are woken from their pauses and end before
// it is gone, and none runs afterwards. Their pauses are short, so that one left running would
// soon touch the application gone; a few applications in turn, over the same disk.
TEST(HomeOnASmallDisk, AnApplicationGoingWhileARecordingWaitsForRoomEndsItsLoopsFirst) {
    testsupport::TempDir dir;
    testsupport::SmallDisk disk(dir.path / "state", 12 << 20, 64);
    testsupport::ScopedEnv state{"XDG_STATE_HOME", disk.path.string()};
    TimingForTest timing(std::chrono::hours(1));
    recording_timing().room_poll = std::chrono::milliseconds(2);
    recording_timing().pending_mix_retry = std::chrono::milliseconds(2);
    recording_timing().writer.retry_interval = std::chrono::milliseconds(2);
    leave_cut_short_recording(disk.path, "Going001");
    testsupport::fill_inodes(disk.path);
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE("application " + std::to_string(round));
        auto t = std::make_unique<testsupport::TestApp>();
        recover_recordings(*t->app);
        FinishedRecording partial = the_partial_recording(*t->app);
        std::optional<HeldRecord> held = held_record(*t->app, partial.id);
        ASSERT_TRUE(held);
        EXPECT_FALSE(held->on_disk) << "its record is refused";
        EXPECT_TRUE(held->journal.mix_pending) << "its mix is still to be made";
        // It is told to wait for room once it awaits its project.
        EXPECT_TRUE(eventually([&] { return ids_of(waiting_for_room(*t->app)) == std::vector<std::string>{"Going001"}; }));

        t.reset();
        EXPECT_TRUE(eventually([] { return background_threads() == 0; })) << background_threads() << " task threads left";
    }
}

// A recording of this run whose disk has no room to save it shows, to a page that asks, as a
// recording still finishing on a full disk, until room is found or it is saved; one an earlier
// run left does not (no page of this run stopped it).
TEST_F(Home, ARecordingWaitingForRoomShowsAsFinishingOnAFullDisk) {
    struct Case {
        const char* what;
        bool recovered;
        std::function<void(shell::App&, const std::string& id)> then;
        bool shown;
    };
    const Case cases[] = {
        {"waiting", false, [](shell::App&, const std::string&) {}, true},
        {"given back while waiting", false,
         [](shell::App& app, const std::string& id) {
             auto taken = take_finished_recordings(app).recordings;
             return_recording(app, id, taken.at(0).take);
         },
         true},
        {"room found", false, [](shell::App& app, const std::string& id) { note_room_found(app, id); }, false},
        {"saved", false,
         [](shell::App& app, const std::string& id) {
             take_finished_recordings(app);
             note_recording_saved(app, id, "/projects/a/audio.wav");
         },
         false},
        {"left by an earlier run", true, [](shell::App&, const std::string&) {}, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string id = "Waiting00" + std::to_string(++n);
        FinishedRecording waiting = finished(id, old_day());
        waiting.started_at_ms = 1700000000000;
        waiting.devices = {AudioDevice{true, true, "3", "Microphone"}};
        waiting.recording_name = "Hearing";
        waiting.recovered = c.recovered;
        note_recording_awaiting(*t.app, waiting);
        note_waiting_for_room(*t.app, id);
        c.then(*t.app, id);
        shell::ordered_json state = recording_state_json(current_recording(*t.app));
        if (!c.shown) {
            EXPECT_TRUE(state.is_null()) << state.dump();
        } else {
            EXPECT_EQ(state["phase"], "finishing");
            EXPECT_EQ(state["startedAt"], 1700000000000);
            EXPECT_EQ(state["recordingName"], "Hearing");
            EXPECT_EQ(state["devices"].size(), 1u);
            EXPECT_EQ(json::parse(state["storage"].dump()),
                      (json{{"writing", false}, {"reason", std::strerror(ENOSPC)}, {"diskFull", true},
                            {"folder", old_day().string()}, {"heldSeconds", 0}, {"canHoldSeconds", 0}, {"lostSeconds", 0}}));
        }
        forget_recording(*t.app, id);
    }
}
