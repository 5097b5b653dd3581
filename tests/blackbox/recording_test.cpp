// Recording end to end through the browser bridge against the session's PulseAudio daemon: tones
// played into the virtual microphone and the output sink, recorded by `start_record` and
// finished by the "stop_record" event.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <future>
#include <set>
#include <thread>

#include "tests/support/process.hpp"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

bool have_sound_server() { return std::getenv("PULSE_SERVER") != nullptr; }

fs::path day_folder(ServedApp& app) {
    if (!fs::exists(app.dirs().work_root())) return {};
    for (auto& e : fs::directory_iterator(app.dirs().work_root()))
        if (e.path().filename().string().rfind("zuvo_temp_", 0) == 0) return e.path();
    return {};
}

std::vector<fs::path> files_in(const fs::path& dir) {
    std::vector<fs::path> out;
    if (dir.empty() || !fs::exists(dir)) return out;
    for (auto& e : fs::directory_iterator(dir)) out.push_back(e.path());
    std::sort(out.begin(), out.end());
    return out;
}

// The audio files of a folder, and the records of its recordings.
std::vector<fs::path> files_in(const fs::path& dir, const std::string& extension) {
    std::vector<fs::path> out;
    for (auto& f : files_in(dir))
        if (f.extension() == extension) out.push_back(f);
    return out;
}
std::vector<fs::path> captures_in(const fs::path& dir) { return files_in(dir, ".wav"); }
std::vector<fs::path> records_in(const fs::path& dir) { return files_in(dir, ".json"); }

json find_device(const json& list, const std::string& name) {
    for (auto& d : list)
        if (d["name"] == name) return d;
    return json();
}

std::string error_of(ServedApp& app, const json& args) {
    json answer = app.invoke("start_record", args);
    if (answer["ok"].get<bool>()) return "<ok>";
    return answer["error"].get<std::string>();
}


// Amplitude of a tone in a 16 kHz mono 16-bit WAV file (Goertzel over the samples).
double tone_level(const std::vector<char>& bytes, double freq) {
    std::size_t at = std::string_view(bytes.data(), bytes.size()).find("data") + 8;  // after the data chunk's header
    std::size_t n = (bytes.size() - at) / 2;
    const auto* s = reinterpret_cast<const std::int16_t*>(bytes.data() + at);
    double k = 2 * std::cos(2 * M_PI * freq / 16000), a = 0, b = 0;
    for (std::size_t i = 0; i < n; ++i) {
        double c = s[i] / 32768.0 + k * a - b;
        b = a;
        a = c;
    }
    return std::sqrt(a * a + b * b - k * a * b) * 2 / static_cast<double>(n);
}

std::uint32_t u32_at(const std::vector<char>& b, std::size_t at) {
    std::uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

std::vector<char> read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// The seconds of audio that reached a capture's file, by its length and byte rate (its header's
// sizes may lag behind).
double written_seconds(const fs::path& capture) {
    auto bytes = read_file(capture);
    if (bytes.size() < 68) return 0;  // its header is still on its way
    std::size_t header = u32_at(bytes, 16) == 16 ? 44 : 68;
    return static_cast<double>(bytes.size() - header) / u32_at(bytes, 28);
}

// Suspends the virtual microphone ("1"): it delivers nothing until resumed ("0").
void suspend_microphone(const char* state) {
    ASSERT_EQ(run_process({"pactl", "suspend-source", "microphone", state}).status, 0);
}

}  // namespace

TEST(Recording, ListsSinksAndCaptureSourcesWithDefaults) {
    if (!have_sound_server()) GTEST_SKIP() << "needs scripts/with-session";
    ServedApp app;
    json list = app.call("get_audio_devices");
    ASSERT_TRUE(list.is_array());
    std::vector<std::string> names;
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i]["id"], std::to_string(i));
        names.push_back(list[i]["name"]);
        EXPECT_EQ(list[i].size(), 4u);
    }
    // Output devices first, then the capture devices; monitor sources are not listed.
    json speakers = find_device(list, "Speakers"), feed = find_device(list, "MicFeed"), mic = find_device(list, "Microphone");
    ASSERT_FALSE(speakers.is_null()) << list.dump();
    ASSERT_FALSE(mic.is_null()) << list.dump();
    EXPECT_EQ(speakers["isInput"], false);
    EXPECT_EQ(speakers["isDefault"], true);
    EXPECT_EQ(feed["isDefault"], false);
    EXPECT_EQ(mic["isInput"], true);
    EXPECT_EQ(mic["isDefault"], true);
    EXPECT_LT(std::stoi(speakers["id"].get<std::string>()), std::stoi(mic["id"].get<std::string>()));
    for (auto& n : names) EXPECT_EQ(n.find("Monitor of"), std::string::npos) << n;
}

TEST(Recording, TwoDevicesMixedIntoOneSixteenKilohertzFile) {
    if (!have_sound_server()) GTEST_SKIP() << "needs scripts/with-session";
    ServedApp app;
    json list = app.call("get_audio_devices");
    json mic = find_device(list, "Microphone"), speakers = find_device(list, "Speakers");
    ASSERT_FALSE(mic.is_null());
    ASSERT_FALSE(speakers.is_null());

    Tone low("mic_feed", 440, app.dirs().root.path);
    Tone high("speakers", 1000, app.dirs().root.path);

    auto events = app.events("main");
    ASSERT_TRUE(events->connected());
    EXPECT_EQ(app.call("start_record", json{{"devices", json::array({mic, speakers})}, {"recordingName", " Hearing: 1 "}}),
              json(nullptr));

    // Levels arrive while recording, as numbers in [0, 1], and show the tones.
    double loudest = 0;
    ASSERT_TRUE(eventually([&] {
        auto level = events->next("record_level", 2s);
        if (level) {
            EXPECT_TRUE(level->is_number());
            loudest = std::max(loudest, level->get<double>());
            EXPECT_LE(level->get<double>(), 1.0);
        }
        return loudest > 0.05;  // the tones have an amplitude of 1/8
    })) << "no level above 0.05: " << loudest << " after " << events->received().size() << " events\n" << app.log_text();

    // Two captures grow in the day's working folder, beside the recording's record; wait for about
    // 3 s of audio in each.
    fs::path folder;
    ASSERT_TRUE(eventually([&] {
        folder = day_folder(app);
        auto files = captures_in(folder);
        if (files.size() != 2) return false;
        for (auto& f : files)
            if (fs::file_size(f) < 44 + 3 * 44100 * 4) return false;
        return true;
    }));
    ASSERT_EQ(records_in(folder).size(), 1u);
    // While recording, the headers already describe the data written (a crash keeps playable files).
    ASSERT_TRUE(eventually([&] {
        for (auto& f : captures_in(folder))
            if (u32_at(read_file(f), 40) == 0) return false;
        return true;
    }));

    app.emit("stop_record", nullptr);
    auto finish = events->next("record_finish");
    ASSERT_TRUE(finish.has_value()) << app.log_text();
    EXPECT_EQ((*finish)["name"], "Hearing_ 1.wav");
    EXPECT_EQ((*finish)["warning"], json(nullptr)) << finish->dump();
    fs::path result = (*finish)["path"].get<std::string>();
    EXPECT_EQ(result, folder / "Hearing_ 1.wav");
    EXPECT_EQ(captures_in(folder), std::vector<fs::path>{result});  // temporary captures are gone

    auto probe = run_process({"ffmpeg", "-hide_banner", "-i", "file:" + result.string()});
    EXPECT_NE(probe.err.find("pcm_s16le"), std::string::npos) << probe.err;
    EXPECT_NE(probe.err.find("16000 Hz, mono, s16"), std::string::npos) << probe.err;
    auto bytes = read_file(result);
    ASSERT_GT(bytes.size(), 44u + 3 * 32000);
    double a = tone_level(bytes, 440), b = tone_level(bytes, 1000), none = tone_level(bytes, 2500);
    // Normalising and mixing change the tones' absolute level from run to run; each tone must still
    // stand well above silence and above a frequency that nobody played.
    EXPECT_LT(none, 0.01);
    EXPECT_GT(a, std::max(0.01, 4 * none)) << "microphone tone missing";
    EXPECT_GT(b, std::max(0.01, 4 * none)) << "speaker tone missing";
    // A second stop finds no recording: it leaves the state as it was and emits nothing (a
    // recording's finish would start from the stop itself, and none is running to take).
    json before = app.call("get_recording_state");
    EXPECT_EQ(before["running"], nullptr);
    app.emit("stop_record", nullptr);
    app.flush_events(*events);
    EXPECT_FALSE(events->next("record_finish", 0ms).has_value());
    EXPECT_EQ(app.call("get_recording_state"), before);
}

TEST(Recording, StartFailuresNameTheirCause) {
    if (!have_sound_server()) GTEST_SKIP() << "needs scripts/with-session";
    ServedApp app;
    json list = app.call("get_audio_devices");
    json mic = find_device(list, "Microphone"), speakers = find_device(list, "Speakers");
    auto with_id = [](json d, const std::string& id) {
        d["id"] = id;
        return d;
    };
    auto flipped = [](json d) {
        d["isInput"] = !d["isInput"].get<bool>();
        return d;
    };
    struct Case {
        json devices;
        std::string starts_with;
        std::string cause;
    };
    const Case cases[] = {
        {json::array(), "At least one audio device is required\n\nLocation:", ""},
        {json::array({with_id(mic, "two")}), "Failed to parse device ID", "invalid digit found in string"},
        {json::array({with_id(mic, "-1")}), "Failed to parse device ID", "invalid digit found in string"},
        {json::array({with_id(mic, "999")}), "Failed to get device by ID", ""},
        {json::array({flipped(speakers)}), "Failed to get default input config", "Device does not support input"},
        {json::array({flipped(mic)}), "Failed to get default output config", "Device does not support output"},
    };
    for (const auto& c : cases) {
        std::string error = error_of(app, json{{"devices", c.devices}, {"recordingName", nullptr}});
        EXPECT_EQ(error.rfind(c.starts_with, 0), 0u) << error;
        EXPECT_NE(error.find(c.cause), std::string::npos) << error;
    }
    EXPECT_TRUE(files_in(day_folder(app)).empty());  // no file for a device that was never opened
    EXPECT_NE(error_of(app, json{{"devices", "x"}}).find("invalid args `devices` for command `start_record`"),
              std::string::npos);
    EXPECT_NE(error_of(app, json{{"devices", json::array({"x"})}}).find("expected struct AudioDevice"), std::string::npos);

    // A later device failing releases the earlier stream; its file stays, complete.
    std::string error = error_of(app, json{{"devices", json::array({mic, with_id(mic, "999")})}});
    EXPECT_EQ(error.rfind("Failed to get device by ID", 0), 0u) << error;
    auto files = files_in(day_folder(app));
    ASSERT_EQ(files.size(), 1u);
    auto bytes = read_file(files[0]);
    EXPECT_EQ(u32_at(bytes, 40), bytes.size() - 44);
    EXPECT_EQ(u32_at(bytes, 4), bytes.size() - 8);
    fs::remove(files[0]);

    // A device whose own format is outside the captured ones: refused after its file was made.
    auto loaded = run_process({"pactl", "load-module", "module-null-sink", "sink_name=lexora_u8_test", "format=u8",
                               "sink_properties=device.description=EightBit"});
    ASSERT_EQ(loaded.status, 0) << loaded.err;
    std::string module_id = loaded.out.substr(0, loaded.out.find('\n'));
    json eight = find_device(app.call("get_audio_devices"), "EightBit");
    error = eight.is_null() ? "no device" : error_of(app, json{{"devices", json::array({eight})}});
    run_process({"pactl", "unload-module", module_id});
    EXPECT_EQ(error.rfind("Unsupported sample format 'u8'", 0), 0u) << error;
    files = files_in(day_folder(app));
    ASSERT_EQ(files.size(), 1u);
    EXPECT_EQ(fs::file_size(files[0]), 44u);
}

// The recording in progress is the backend's: a page that reloads asks whether one runs, and a
// second start is refused rather than recording where no page can see or stop it.
TEST(Recording, OneRecordingAtATimeThatAnyPageCanAskAbout) {
    if (!have_sound_server()) GTEST_SKIP() << "needs scripts/with-session";
    ServedApp app;
    json mic = find_device(app.call("get_audio_devices"), "Microphone");
    ASSERT_FALSE(mic.is_null());
    auto events = app.events("main");
    ASSERT_TRUE(events->connected());
    auto state = [&] { return app.call("get_recording_state")["running"]; };
    auto now_ms = [] {
        using namespace std::chrono;
        return static_cast<double>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
    };
    EXPECT_EQ(state(), nullptr);

    // A failed start holds nothing back.
    json missing = mic;
    missing["id"] = "999";
    EXPECT_EQ(error_of(app, json{{"devices", json::array({missing})}}).rfind("Failed to get device by ID", 0), 0u);
    EXPECT_EQ(state(), nullptr);

    const double asked_at = now_ms();
    ASSERT_EQ(app.call("start_record", json{{"devices", json::array({mic})}, {"recordingName", "Hearing"}}), nullptr);
    json running = state();
    const double answered_at = now_ms();
    EXPECT_EQ(running["phase"], "recording");
    EXPECT_EQ(running["devices"], json::array({mic}));
    EXPECT_EQ(running["recordingName"], "Hearing");
    ASSERT_TRUE(running["startedAt"].is_number()) << running.dump();
    EXPECT_GE(running["startedAt"].get<double>(), asked_at);
    EXPECT_LE(running["startedAt"].get<double>(), answered_at);

    auto captures = files_in(day_folder(app));
    EXPECT_EQ(error_of(app, json{{"devices", json::array({mic})}}), "A recording is already running");
    EXPECT_EQ(files_in(day_folder(app)), captures);
    EXPECT_EQ(state(), running);

    // While it finishes, a new recording may start; of two starts at once only one does.
    app.emit("stop_record", nullptr);
    json stopping = state();
    if (!stopping.is_null()) EXPECT_EQ(stopping["phase"], "finishing") << stopping.dump();
    std::vector<std::future<std::string>> starts;
    for (int i = 0; i < 2; ++i)
        starts.push_back(std::async(std::launch::async, [&] {
            return error_of(app, json{{"devices", json::array({mic})}, {"recordingName", nullptr}});
        }));
    std::multiset<std::string> outcomes{starts[0].get(), starts[1].get()};
    EXPECT_EQ(outcomes, (std::multiset<std::string>{"<ok>", "A recording is already running"}));
    running = state();
    EXPECT_EQ(running["phase"], "recording");
    EXPECT_EQ(running["recordingName"], nullptr);

    app.emit("stop_record", nullptr);
    for (int finished = 0; finished < 2; ++finished) ASSERT_TRUE(events->next("record_finish")) << app.log_text();
    EXPECT_TRUE(eventually([&] { return state().is_null(); })) << state().dump();
}

namespace {

// Starts a recording of the microphone (the callers play a tone into it).
void start_microphone(ServedApp& app, const std::optional<std::string>& name = std::nullopt) {
    json mic = find_device(app.call("get_audio_devices"), "Microphone");
    EXPECT_FALSE(mic.is_null());
    app.call("start_record", json{{"devices", json::array({mic})}, {"recordingName", name ? json(*name) : json()}});
}

}  // namespace

// A finished recording is the backend's until one page takes it: pages that race for it (two
// tabs, a reload) get it once between them, and a page that was not listening when it finished
// still finds it.
TEST(Recording, AFinishedRecordingGoesToExactlyOnePage) {
    if (!have_sound_server()) GTEST_SKIP() << "needs scripts/with-session";
    ServedApp app;
    Tone tone("mic_feed", 440, app.dirs().root.path);
    auto events = app.events("main");
    ASSERT_TRUE(events->connected());
    start_microphone(app, "Hearing");
    for (int level = 0; level < 15; ++level) ASSERT_TRUE(events->next("record_level"));  // about 1.5 s of sound
    app.emit("stop_record", nullptr);
    ASSERT_TRUE(events->next("record_finish")) << app.log_text();

    // Nobody has taken it yet: the state names it.
    json state = app.call("get_recording_state");
    EXPECT_EQ(state["running"], nullptr);
    ASSERT_EQ(state["awaiting"].size(), 1u) << state.dump();
    json awaiting = state["awaiting"][0];
    EXPECT_EQ(awaiting["name"], "Hearing.wav");
    EXPECT_EQ(awaiting["recordingName"], "Hearing");
    EXPECT_EQ(awaiting["recovered"], false);

    std::vector<std::future<json>> takers;
    for (int i = 0; i < 4; ++i)
        takers.push_back(std::async(std::launch::async, [&] { return app.call("take_finished_recordings")["recordings"]; }));
    json taken = json::array();
    for (auto& t : takers)
        for (auto& r : t.get()) taken.push_back(r);
    ASSERT_EQ(taken.size(), 1u) << taken.dump();
    json take = taken[0]["take"];
    ASSERT_TRUE(take.is_string()) << taken.dump();
    taken[0].erase("take");
    EXPECT_EQ(taken[0], awaiting);
    EXPECT_EQ(app.call("get_recording_state")["awaiting"], json::array());

    // The page copies it into its project and says so: the copy is checked, then the recording's
    // file and record go; the same call again answers the same, and the take stands as saved.
    fs::path file = taken[0]["path"].get<std::string>();
    fs::path folder = file.parent_path();
    fs::path copy = app.dirs().home / "project.wav";
    EXPECT_EQ(records_in(folder).size(), 1u);
    json ids{{"id", taken[0]["id"]}, {"take", take}};
    json saved = ids;
    saved["audioPath"] = copy.string();
    std::ofstream(copy) << "short";
    EXPECT_NE(app.invoke("recording_saved", saved)["error"].get<std::string>().find("incomplete"), std::string::npos);
    EXPECT_TRUE(fs::exists(file));
    EXPECT_EQ(app.call("get_recording_take", ids), (json{{"state", "undecided"}, {"audioPath", nullptr}}));
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
    EXPECT_EQ(app.call("recording_saved", saved), nullptr);
    EXPECT_TRUE(records_in(folder).empty());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(app.call("recording_saved", saved), nullptr);
    EXPECT_NE(app.invoke("return_finished_recording", ids)["error"].get<std::string>().find("cannot be given back"), std::string::npos);
    EXPECT_EQ(app.call("get_recording_take", ids), (json{{"state", "saved"}, {"audioPath", copy.string()}}));
    EXPECT_GT(media_seconds(copy), 1.0);
}

// Stops that race a start (sent from before the start reaches the backend until it answers) never
// leave a recording running. Which stop ends it is not told apart here; that a stop arriving while
// the devices open ends the recording once it has started is shown in the unit tests.
TEST(Recording, StopDuringTheStartEndsThatRecording) {
    if (!have_sound_server()) GTEST_SKIP() << "needs scripts/with-session";
    ServedApp app;
    json mic = find_device(app.call("get_audio_devices"), "Microphone");
    auto events = app.events("main");
    ASSERT_TRUE(events->connected());
    auto start = std::async(std::launch::async, [&] {
        return app.invoke("start_record", json{{"devices", json::array({mic})}, {"recordingName", nullptr}});
    });
    // Stops go out while the start is on its way, until it answers.
    while (start.wait_for(0ms) != std::future_status::ready) app.emit("stop_record", nullptr);
    EXPECT_EQ(start.get()["ok"], true);
    ASSERT_TRUE(events->next("record_finish")) << app.log_text();
    EXPECT_TRUE(eventually([&] { return app.call("get_recording_state")["running"].is_null(); }));
    auto captures = captures_in(day_folder(app));
    // No stream of the microphone stays open (the sound server lists every one), so nothing grows.
    EXPECT_TRUE(eventually([] { return sound_server_recordings() == 0; })) << sound_server_recordings() << " streams still record";
    EXPECT_EQ(captures_in(day_folder(app)), captures);
}

// A recording the process could not finish (killed mid-recording, or a power cut) is recovered
// at the next start, on any later day: its captures are mended, finished as a stop finishes them
// and offered to the page as recovered. The cleaner keeps its folder until then.
TEST(Recording, ARecordingCutShortByAKillIsRecoveredAtTheNextStart) {
    if (!have_sound_server()) GTEST_SKIP() << "needs scripts/with-session";
    auto dirs = std::make_shared<UserDirs>();
    fs::path folder;
    {
        ServedApp app({}, {}, dirs);
        Tone tone("mic_feed", 440, dirs->root.path);
        start_microphone(app, "Vista oral");
        folder = day_folder(app);
        ASSERT_TRUE(eventually([&] {
            auto files = captures_in(folder);
            return files.size() == 1 && fs::file_size(files[0]) > 44 + 5 * 44100 * 4;
        }));
        app.child().kill(SIGKILL);
        app.child().wait(kHangGuard);
    }
    auto captures = captures_in(folder);
    ASSERT_EQ(captures.size(), 1u);
    double written = written_seconds(captures[0]);
    // As if the next start were on a later day: the folder is not today's.
    fs::path earlier = folder.parent_path() / "zuvo_temp_2020-01-01";
    fs::rename(folder, earlier);

    ServedApp app({}, {}, dirs);
    auto events = app.events("main");
    ASSERT_TRUE(events->connected());
    json recovered;
    ASSERT_TRUE(eventually([&] {
        json taken = app.call("take_finished_recordings")["recordings"];
        if (!taken.empty()) recovered = taken[0];
        return !recovered.is_null();
    })) << app.log_text();
    EXPECT_EQ(recovered["recovered"], true);
    EXPECT_EQ(recovered["name"], "Vista oral.wav");
    fs::path file = recovered["path"].get<std::string>();
    EXPECT_EQ(file.parent_path(), earlier);
    // Every second that reached the disk is in the recording (the header lagged behind it).
    EXPECT_NEAR(media_seconds(file), written, 0.5);
    EXPECT_GE(media_seconds(file), 4.5);
    EXPECT_TRUE(captures_in(earlier) == std::vector<fs::path>{file});
    EXPECT_EQ(app.call("get_recording_state")["running"], nullptr);

    // Not taken into a project: a later start offers it again and its cleaner keeps it.
    app.child().kill(SIGTERM);
    app.child().wait(kHangGuard);
    ServedApp again({}, {}, dirs);
    json offered = again.call("get_recording_state")["awaiting"];
    ASSERT_EQ(offered.size(), 1u) << offered.dump();
    EXPECT_EQ(offered[0]["path"], file.string());
    EXPECT_EQ(offered[0]["recovered"], true);
    EXPECT_TRUE(fs::exists(file));
}

// One process owns the working folders. A second start on the same state folder whose runtime
// folder (XDG_RUNTIME_DIR) differs, so that the first's socket is not where it would look by
// itself, still finds the first through the lock they share: it says where the first runs and
// ends without recovering or cleaning anything, while the first's recording runs on. Once the
// first is killed, the kernel has released the lock and the next start owns the folders.
TEST(Recording, ASecondStartLeavesTheRunningRecordingAlone) {
    if (!have_sound_server()) GTEST_SKIP() << "needs scripts/with-session";
    auto dirs = std::make_shared<UserDirs>();
    auto own_runtime = [&](const std::string& name) {
        fs::path dir = dirs->root.path / name;
        fs::create_directories(dir);
        fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace);
        return Env{{"XDG_RUNTIME_DIR", dir.string()}};
    };
    ServedApp first({}, own_runtime("runtime-first"), dirs);
    Tone tone("mic_feed", 440, dirs->root.path);
    auto events = first.events("main");
    ASSERT_TRUE(events->connected());
    start_microphone(first, "Hearing");
    fs::path folder = day_folder(first);
    ASSERT_TRUE(eventually([&] {
        auto files = captures_in(folder);
        return files.size() == 1 && written_seconds(files[0]) > 3;
    })) << first.log_text();
    const fs::path capture = captures_in(folder)[0];
    const std::vector<fs::path> records = records_in(folder);
    ASSERT_EQ(records.size(), 1u);
    const auto record_bytes = read_file(records[0]);
    // An earlier day's folder that a start-up cleaner would remove.
    fs::path earlier = dirs->work_root() / "zuvo_temp_2020-01-01";
    fs::create_directories(earlier);
    std::ofstream(earlier / "left.txt") << "x";
    double before = written_seconds(capture);

    Env env = dirs->env();
    env["XDG_RUNTIME_DIR"] = own_runtime("runtime-second")["XDG_RUNTIME_DIR"];
    auto second = run_process({build_path("lexora").string(), "--serve"}, env);
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.err, "Lexora AI is already running at http://127.0.0.1:" + std::to_string(first.port()) +
                              "/?token=" + first.token() + "\n");
    EXPECT_EQ(second.out, "");

    // Nothing was recovered or cleaned: the same capture and record, and the capture grows on.
    EXPECT_EQ(captures_in(folder), std::vector<fs::path>{capture});
    EXPECT_EQ(records_in(folder), records);
    EXPECT_EQ(read_file(records[0]), record_bytes);
    EXPECT_TRUE(fs::exists(earlier / "left.txt"));
    EXPECT_TRUE(eventually([&] { return written_seconds(capture) > before + 2; }));
    EXPECT_EQ(first.call("get_recording_state")["running"]["phase"], "recording");
    std::string log = first.log_text();  // the second start wrote nothing into the shared log
    EXPECT_EQ(log.find("Lexora AI App Running"), log.rfind("Lexora AI App Running"));

    // Stopped, the recording holds every second that reached its capture.
    double written = written_seconds(capture);
    first.emit("stop_record", nullptr);
    auto finish = events->next("record_finish");
    ASSERT_TRUE(finish.has_value()) << first.log_text();
    fs::path result = (*finish)["path"].get<std::string>();
    EXPECT_GE(media_seconds(result), written - 0.5);

    first.child().kill(SIGKILL);
    ASSERT_TRUE(first.child().wait(kHangGuard).has_value());
    ServedApp next({}, own_runtime("runtime-next"), dirs);
    json awaiting = next.call("get_recording_state")["awaiting"];
    ASSERT_EQ(awaiting.size(), 1u) << awaiting.dump();
    EXPECT_EQ(awaiting[0]["path"], result.string());
}

// A recording shows as starting until every device has delivered its first audio, then records,
// its time counted from the first of them ("startedAt", as "record_started" says it): what it
// holds from then until Stop is as long as the time it showed, within 0.2 s either way. A device
// that does not deliver (a suspended source) keeps it starting.
TEST(Recording, ItsTimeCountsFromItsFirstAudio) {
    if (!have_sound_server()) GTEST_SKIP() << "needs scripts/with-session";
    ServedApp app;
    json list = app.call("get_audio_devices");
    json mic = find_device(list, "Microphone"), speakers = find_device(list, "Speakers");
    Tone tone("mic_feed", 440, app.dirs().root.path);
    auto events = app.events("main");
    ASSERT_TRUE(events->connected());
    auto now_ms = [] {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    };

    suspend_microphone("1");
    std::int64_t asked = now_ms();
    // The start answers once the recording records.
    auto start = std::async(std::launch::async, [&] {
        return app.invoke("start_record", json{{"devices", json::array({mic, speakers})}, {"recordingName", nullptr}});
    });
    json starting;
    ASSERT_TRUE(eventually([&] {
        starting = app.call("get_recording_state")["running"];
        return !starting.is_null();
    }));
    EXPECT_EQ(starting["phase"], "starting") << starting.dump();
    EXPECT_FALSE(events->next("record_started", 1s).has_value());  // the microphone sleeps
    EXPECT_EQ(start.wait_for(0s), std::future_status::timeout);
    suspend_microphone("0");

    auto started = events->next("record_started");
    ASSERT_TRUE(started.has_value()) << app.log_text();
    EXPECT_EQ(start.get(), (json{{"ok", true}, {"value", nullptr}}));
    json running = app.call("get_recording_state")["running"];
    EXPECT_EQ(running["phase"], "recording");
    EXPECT_EQ(running["startedAt"], (*started)["startedAt"]);
    std::int64_t started_at = (*started)["startedAt"];
    EXPECT_GE(started_at, asked);
    for (int level = 0; level < 20; ++level) ASSERT_TRUE(events->next("record_level"));  // about 2 s

    // At most: the time shown until Stop was answered. The microphone goes on delivering its tone
    // after Stop (only the speakers fall silent): a finish that kept what came after Stop would
    // hold more than that.
    std::int64_t asked_to_stop = now_ms();
    struct SoundAgain {  // whatever the verdicts, for the tests after this one
        ~SoundAgain() { run_process({"pactl", "suspend-sink", "speakers", "0"}); }
    } sound_again;
    ASSERT_EQ(run_process({"pactl", "suspend-sink", "speakers", "1"}).status, 0);
    app.emit("stop_record", nullptr);
    std::int64_t stop_answered = now_ms();
    auto finish = events->next("record_finish");
    ASSERT_TRUE(finish.has_value()) << app.log_text();
    EXPECT_EQ((*finish)["warning"], json(nullptr)) << finish->dump();
    double held = media_seconds((*finish)["path"].get<std::string>());
    double shown_at_least = static_cast<double>(asked_to_stop - started_at) / 1000;
    double shown_at_most = static_cast<double>(stop_answered - started_at) / 1000;
    EXPECT_GE(held, shown_at_least - 0.2) << "shown for at least " << shown_at_least << " s";
    EXPECT_LE(held, shown_at_most + 0.2) << "shown for at most " << shown_at_most << " s";
}

// A device that delivers nothing (a suspended source) while the other records: the recording goes
// on, "record_silence" and the recording's state name that device until it delivers again, and the
// finished recording's warning says it gave no audio for a while.
TEST(Recording, ADeviceThatGivesNoAudioIsNamedWhileTheOthersRecord) {
    if (!have_sound_server()) GTEST_SKIP() << "needs scripts/with-session";
    ServedApp app;
    json list = app.call("get_audio_devices");
    json mic = find_device(list, "Microphone"), speakers = find_device(list, "Speakers");
    Tone tone("mic_feed", 440, app.dirs().root.path);
    auto events = app.events("main");
    ASSERT_TRUE(events->connected());
    auto silent_devices = [&] { return app.call("get_recording_state")["running"]["silentDevices"]; };

    suspend_microphone("1");
    auto start = std::async(std::launch::async, [&] {
        return app.invoke("start_record", json{{"devices", json::array({mic, speakers})}, {"recordingName", nullptr}});
    });
    auto silent = events->next("record_silence");
    ASSERT_TRUE(silent.has_value()) << app.log_text();
    EXPECT_EQ(*silent, (json{{"silentDevices", {"Microphone"}}}));
    EXPECT_EQ(silent_devices(), json::array({"Microphone"}));
    // The speakers record meanwhile: the recording goes on without the microphone.
    EXPECT_EQ(start.get(), (json{{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(app.call("get_recording_state")["running"]["phase"], "recording");

    suspend_microphone("0");
    auto heard = events->next("record_silence");
    ASSERT_TRUE(heard.has_value()) << app.log_text();
    EXPECT_EQ(*heard, (json{{"silentDevices", json::array()}}));
    EXPECT_EQ(silent_devices(), json::array());

    app.emit("stop_record", nullptr);
    auto finish = events->next("record_finish");
    ASSERT_TRUE(finish.has_value()) << app.log_text();
    ASSERT_TRUE((*finish)["warning"].is_string()) << finish->dump();
    EXPECT_NE((*finish)["warning"].get<std::string>().find("No audio came from \"Microphone\" for "), std::string::npos)
        << finish->dump();
}
