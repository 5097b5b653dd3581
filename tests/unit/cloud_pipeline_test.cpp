// The cloud job pipeline end to end: real ffmpeg on generated media, the loopback peer of the
// service, shortened waits; failures and cancellation at every stage.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <thread>

#include "src/cloud/audio_prep.hpp"
#include "src/cloud/pipeline.hpp"
#include "src/errors.hpp"
#include "src/tools.hpp"
#include "tests/peers/cloud/peer_client.hpp"

using namespace lexora;
using namespace lexora::cloud;
using namespace testsupport;
using std::chrono::milliseconds;
namespace fs = std::filesystem;

namespace {

// The service's cut (parts of 3000 s, one every 2880 s) scaled down; the cloud wire tests check the
// windows of the service's own lengths.
constexpr PartLengths kShortParts{30, 24};

// Polls and retries without waiting; no time-out of a request passes while the peer answers
// (they only guard against a hang).
CloudTimings fast_timings() {
    CloudTimings t;
    t.connect_timeout = kHangGuard;
    t.request_timeout = kHangGuard;
    t.delete_timeout = kHangGuard;
    t.chunk_timeout = kHangGuard;
    t.resume_query_timeout = kHangGuard;
    t.download_timeout = kHangGuard;
    t.poll_fast = milliseconds(1);
    t.poll_slow = milliseconds(1);
    t.retry_unit = milliseconds(1);
    return t;
}

struct Recorder : TranscribeReporter {
    std::mutex mutex;
    std::vector<std::string> stages;
    std::vector<double> progress_values;
    std::vector<Segment> segments;
    std::function<void(double)> on_progress;
    void stage(const std::string& name) override {
        std::lock_guard lock(mutex);
        stages.push_back(name);
    }
    void progress(double p) override {
        {
            std::lock_guard lock(mutex);
            progress_values.push_back(p);
        }
        if (on_progress) on_progress(p);
    }
    void segment(const Segment& s) override {
        std::lock_guard lock(mutex);
        segments.push_back(s);
    }
};

// Media made with real ffmpeg when a test of this process first asks for it (each test runs in a
// process of its own: a test makes only what it uses).
struct Media {
    TempDir dir;
    fs::path short_wav() {
        return made("short hearing.wav", {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=16000:duration=5"});
    }
    // Longer than one part of `kShortParts`, so that it splits (the service's parts would need an
    // hour of audio, whose encoding alone costs half a minute of CPU).
    fs::path long_wav() { return made("long.wav", {"-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t", "40", "-c:a", "pcm_u8"}); }
    fs::path video_only() { return made("silent.mkv", {"-f", "lavfi", "-i", "color=c=black:s=32x32:d=1", "-c:v", "ffv1"}); }

    fs::path made(const std::string& name, std::vector<std::string> args) {
        fs::path file = dir.path / name;
        if (!fs::exists(file)) {
            args.push_back(file.string());
            make(args);
        }
        return file;
    }
    static void make(std::vector<std::string> args) {
        std::vector<std::string> argv = {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"};
        argv.insert(argv.end(), args.begin(), args.end());
        auto r = run_process(argv);
        if (r.status != 0) throw std::runtime_error("ffmpeg failed: " + r.err);
    }
};

Media& media() {
    static Media m;
    return m;
}

// The head of a 16-bit PCM WAV stream of unknown length, as a program writes it to a pipe.
std::string wav_stream_head(std::uint32_t rate, std::uint16_t channels) {
    auto u32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto u16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    const std::uint32_t unknown = 0xFFFFFFFF;
    return "RIFF" + u32(unknown) + "WAVE" + "fmt " + u32(16) + u16(1) + u16(channels) + u32(rate) +
           u32(rate * channels * 2) + u16(channels * 2) + u16(16) + "data" + u32(unknown);
}

class CloudPipeline : public ::testing::Test {
protected:
    TempDir tmp;
    // The day's working folder goes below it.
    testsupport::ScopedEnv state{"XDG_STATE_HOME", tmp.path.string()};
    CloudPeer peer;
    CloudClient client = build_cloud_client(peer.api_base(), fast_timings());
    CloudCredentials credentials{std::nullopt, "device-0001"};
    std::atomic<bool> cancel{false};
    Recorder reporter;
    CloudJobInfo info;

    CloudJobParams params(const fs::path& path) { return CloudJobParams{path, "es-US", false, kShortParts}; }
    RunResult run(const fs::path& path) { return run_cloud_transcription(client, credentials, params(path), cancel, reporter, info); }
    CommandError run_error(const fs::path& path) {
        try {
            run(path);
        } catch (const CommandError& e) {
            return e;
        }
        ADD_FAILURE() << "no error";
        return CommandError("", "");
    }
    // Files the run left in the working folder.
    std::vector<std::string> leftovers() {
        std::vector<std::string> out;
        if (fs::exists(tmp.path))
            for (auto& e : fs::recursive_directory_iterator(tmp.path))
                if (e.is_regular_file()) out.push_back(e.path().filename().string());
        return out;
    }
};

}  // namespace

TEST_F(CloudPipeline, ShortFileEndToEnd) {
    peer.config({{"status_sequence", json::array({{{"status", "awaiting_upload"}},
                                                   {{"status", "processing"}, {"progress", 50}},
                                                   {{"status", "processing"}},
                                                   {{"status", "completed"}, {"duration_seconds", 6}, {"speakers", 1}}})}});
    credentials.key = "acct-key";
    CloudJobParams p{media().short_wav(), "es-ES", true};
    RunResult result = run_cloud_transcription(client, credentials, p, cancel, reporter, info);
    auto& transcript = std::get<TranscriptFile>(result);
    ASSERT_EQ(transcript.segments.size(), 2u);
    EXPECT_EQ(transcript.segments[1].text, "buenos días");
    EXPECT_EQ(reporter.segments, transcript.segments);
    EXPECT_EQ(reporter.stages, (std::vector<std::string>{"reading_audio", "transcribing", "finishing"}));
    EXPECT_EQ(reporter.progress_values, (std::vector<double>{25, 60, 100}));
    EXPECT_EQ(info.job_id, "job-1");
    EXPECT_EQ(info.duration_seconds, 6u);  // the service's figure after completion

    auto create = peer.requests_of("create");
    ASSERT_EQ(create.size(), 1u);
    std::string body = create[0]["body"];
    auto upload = peer.session("job-1", 0);
    EXPECT_EQ(upload.substr(0, 4), "OggS");
    EXPECT_EQ(info.size_bytes, upload.size());
    // the encoder pads a little: 5 s of input measures just over 5 s once prepared
    std::string duration = json::parse(body)["parts"][0]["duration_seconds"].dump();
    EXPECT_TRUE(duration == "5" || duration == "6") << duration;
    EXPECT_EQ(body, R"({"key":"acct-key","fingerprint":"device-0001","parts":[{"size_bytes":)" + std::to_string(upload.size()) +
                        R"(,"offset_seconds":0,"duration_seconds":)" + duration +
                        R"(}],"language":"es-ES","diarize":true,"content_type":"audio/ogg"})");
    EXPECT_EQ(create[0]["headers"]["content-type"], "application/json");
    EXPECT_EQ(create[0]["headers"]["accept"], "application/json");
    EXPECT_EQ(create[0]["path"], "/api/cloud/jobs");
    for (auto& endpoint : {"start", "status"})
        for (auto& r : peer.requests_of(endpoint)) EXPECT_EQ(r["body"], R"({"fingerprint":"device-0001"})") << endpoint;
    EXPECT_EQ(peer.requests_of("status").size(), 4u);
    EXPECT_EQ(peer.requests_of("start")[0]["path"], "/api/cloud/jobs/job-1/start");
    EXPECT_EQ(peer.requests_of("result")[0]["headers"]["user-agent"], "Lexora/0.0.6");
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(CloudPipeline, LongFileIsSplitIntoOverlappingParts) {
    RunResult result = run(media().long_wav());
    ASSERT_TRUE(std::holds_alternative<TranscriptFile>(result));
    json body = json::parse(peer.requests_of("create")[0]["body"].get<std::string>());
    ASSERT_EQ(body["parts"].size(), 2u);
    EXPECT_EQ(body["parts"][0]["offset_seconds"], 0);
    EXPECT_EQ(body["parts"][1]["offset_seconds"], 24);
    EXPECT_NEAR(body["parts"][0]["duration_seconds"].get<double>(), 30, 1);
    EXPECT_NEAR(body["parts"][1]["duration_seconds"].get<double>(), 16, 1);
    EXPECT_EQ(body["parts"].dump().find("null"), std::string::npos);
    auto jobs = peer.jobs();
    for (int i = 0; i < 2; ++i) {
        auto data = peer.session("job-1", i);
        EXPECT_EQ(data.substr(0, 4), "OggS");
        EXPECT_EQ(body["parts"][i]["size_bytes"], data.size());
    }
    EXPECT_EQ(info.size_bytes, body["parts"][0]["size_bytes"].get<std::uint64_t>() + body["parts"][1]["size_bytes"].get<std::uint64_t>());
    // upload share rises to 25 across both parts, then the end
    ASSERT_GE(reporter.progress_values.size(), 3u);
    EXPECT_LT(reporter.progress_values.front(), 25.0);
    EXPECT_EQ(reporter.progress_values.back(), 100.0);
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(CloudPipeline, FailuresTable) {
    struct Case {
        const char* what;
        json config;
        json faults;
        std::string code;
        std::string message;  // start of the message
        bool job_created;
    };
    std::vector<Case> cases = {
        {"failed job, provider unavailable", {{"status_sequence", json::array({{{"status", "failed"}, {"code", "provider_unavailable"}}})}},
         json::array(), "cloud_unavailable", "the transcription service is temporarily unavailable (provider_unavailable)", true},
        {"failed job, other code", {{"status_sequence", json::array({{{"status", "failed"}, {"code", "bad_audio"}}})}}, json::array(),
         "cloud_provider_failed", "the transcription service could not process this audio (bad_audio)", true},
        {"expired result", json::object(), json::array({{{"endpoint", "result"}, {"index", 0}, {"status", 404}}}),
         "cloud_result_expired", "download failed with HTTP 404 Not Found", true},
        {"result unavailable", json::object(), json::array({{{"endpoint", "result"}, {"index", 0}, {"status", 503}}}),
         "cloud_unavailable", "download failed with HTTP 503 Service Unavailable", true},
        {"result dropped", json::object(), json::array({{{"endpoint", "result"}, {"index", "all"}, {"drop", "after"}}}),
         "cloud_network", "", true},
        {"unreadable transcript", {{"transcript_raw", R"({"segments":[{"start":1.5,"stop":2,"text":"a"}]})"}}, json::array(),
         "internal_error", "unreadable transcript: invalid type: floating point", true},
        {"fewer upload sessions", {{"upload_url_delta", -1}}, json::array(), "internal_error",
         "server returned 0 upload sessions for 1 parts", true},
        {"upload address not https", {{"upload_url_base", "http://example.com/upload"}}, json::array(), "internal_error",
         "server returned an upload address that is not https", true},
        {"download address not https", {{"status_sequence", json::array({{{"status", "completed"}, {"download_url", "http://example.com/r"}}})}},
         json::array(), "internal_error", "server returned a download address that is not https", true},
        {"upload rejected", json::object(), json::array({{{"endpoint", "chunk"}, {"index", 0}, {"status", 403}, {"body", "no"}}}),
         "cloud_upload_failed", "upload rejected with HTTP 403 Forbidden: no", true},
        {"create too large", json::object(),
         json::array({{{"endpoint", "create"}, {"index", 0}, {"status", 413}, {"body", R"({"error":"too big"})"}}}),
         "cloud_file_too_large", "too big", false},
        {"create answers HTML", json::object(), json::array({{{"endpoint", "create"}, {"index", 0}, {"status", 500}, {"body", "<html>"}}}),
         "cloud_unavailable", "HTTP 500 Internal Server Error", false},
        {"create answers 2xx garbage", json::object(), json::array({{{"endpoint", "create"}, {"index", 0}, {"status", 200}, {"body", ""}}}),
         "internal_error", "unexpected server response: ", false},
        {"create answers another record", json::object(),
         json::array({{{"endpoint", "create"}, {"index", 0}, {"status", 200}, {"body", R"({"job_id":"j9"})"}}}), "internal_error",
         "unexpected server response: missing field `upload_urls`", true},
        {"start refused", json::object(),
         json::array({{{"endpoint", "start"}, {"index", 0}, {"status", 400}, {"body", R"({"error":"bad","code":"x"})"}}}),
         "invalid_request", "bad", true},
        {"poll: invalid request ends at once", json::object(), json::array({{{"endpoint", "status"}, {"index", 0}, {"status", 400}}}),
         "invalid_request", "HTTP 400 Bad Request", true},
        {"poll: 41 rate limits in a row", json::object(), json::array({{{"endpoint", "status"}, {"index", "all"}, {"status", 429}}}),
         "cloud_rate_limit", "HTTP 429 Too Many Requests", true},
        {"poll: unknown status", {{"status_sequence", json::array({{{"status", "queued"}}})}}, json::array(), "internal_error",
         "unexpected server response: unknown variant `queued`", true},
    };
    for (auto& c : cases) {
        peer.reset();
        peer.config(c.config);
        peer.faults(c.faults);
        info = CloudJobInfo{};
        CommandError e = run_error(media().short_wav());
        EXPECT_EQ(e.code, c.code) << c.what << ": " << e.message;
        EXPECT_EQ(e.message.rfind(c.message, 0), 0u) << c.what << ": " << e.message;
        EXPECT_EQ(info.job_id.has_value(), c.job_created) << c.what;
        EXPECT_TRUE(leftovers().empty()) << c.what;
        if (c.code == "cloud_rate_limit") {
            EXPECT_EQ(peer.requests_of("status").size(), 41u);
        }
    }
}

TEST_F(CloudPipeline, TransientPollFailuresAreTolerated) {
    std::vector<int> first40;
    for (int i = 0; i < 40; ++i) first40.push_back(i);
    peer.faults(json::array({{{"endpoint", "status"}, {"index", first40}, {"status", 503}},
                             {{"endpoint", "status"}, {"index", 41}, {"drop", "before"}}}));
    // 40 failures, a reply (processing), then one transport failure and completion: the count was reset.
    peer.config({{"status_sequence", json::array({{{"status", "processing"}}, {{"status", "completed"}}})}});
    auto result = run(media().short_wav());
    EXPECT_TRUE(std::holds_alternative<TranscriptFile>(result));
    EXPECT_EQ(peer.requests_of("status").size(), 43u);
}

TEST_F(CloudPipeline, BadAudioAndMissingInput) {
    CommandError e = run_error(media().video_only());
    EXPECT_EQ(e.code, "invalid_audio");
    EXPECT_EQ(e.message.rfind("could not prepare the audio for upload: ", 0), 0u) << e.message;
    EXPECT_TRUE(peer.requests().empty());
    EXPECT_TRUE(leftovers().empty());
    EXPECT_EQ(reporter.stages, std::vector<std::string>{"reading_audio"});
}

TEST_F(CloudPipeline, CancelledBeforeTheStart) {
    cancel = true;
    auto result = run(media().short_wav());
    EXPECT_TRUE(std::holds_alternative<RunCancelled>(result));
    EXPECT_EQ(reporter.stages, std::vector<std::string>{"reading_audio"});
    EXPECT_FALSE(info.job_id);
    EXPECT_TRUE(peer.requests().empty());
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(CloudPipeline, CancelledDuringPreparation) {
    // An input that never ends: a pipe that holds the head of a WAV stream and ten seconds of
    // silence (ffmpeg reads five before it starts its output), whose writer (this test) stays
    // until the verdict. ffmpeg then waits on it for ever, so only the cancel can end the
    // preparation.
    fs::path input = tmp.path / "endless.wav";
    ASSERT_EQ(::mkfifo(input.c_str(), 0600), 0);
    int writer = ::open(input.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    std::atomic<bool> stop_writing{false};
    std::thread feed([&] {
        std::string stream = wav_stream_head(16000, 1) + std::string(10 * 32000, '\0');
        for (std::size_t sent = 0; sent < stream.size() && !stop_writing;) {
            ssize_t n = ::write(writer, stream.data() + sent, stream.size() - sent);
            if (n > 0) sent += static_cast<std::size_t>(n);
            else std::this_thread::sleep_for(std::chrono::milliseconds(10));  // the pipe is full: ffmpeg reads on
        }
    });
    auto future = std::async(std::launch::async, [&] { return run(input); });
    // wait until ffmpeg has created the prepared file, then cancel
    bool preparing = eventually([&] {
        for (auto& f : leftovers())
            if (f.rfind("cloud-", 0) == 0) return true;
        return false;
    });
    cancel = true;
    bool ended = future.wait_for(kHangGuard) == std::future_status::ready;
    stop_writing = true;
    feed.join();
    ::close(writer);  // ends a preparation that the cancel did not
    EXPECT_TRUE(preparing) << "ffmpeg never created the prepared file";
    ASSERT_TRUE(ended) << "the cancel did not end the preparation";
    EXPECT_TRUE(std::holds_alternative<RunCancelled>(future.get()));
    EXPECT_FALSE(info.job_id);
    EXPECT_TRUE(peer.requests().empty());
    std::vector<std::string> files = leftovers();
    EXPECT_TRUE(files.empty()) << files.front();
}

TEST_F(CloudPipeline, CancelledDuringUpload) {
    // The first part's completion cancels; the second part is never sent.
    reporter.on_progress = [&](double p) {
        if (p > 0) cancel = true;
    };
    auto result = run(media().long_wav());
    EXPECT_TRUE(std::holds_alternative<RunCancelled>(result));
    EXPECT_EQ(info.job_id, "job-1");
    auto jobs = peer.jobs();
    EXPECT_GT(jobs["job-1"]["received"][0].get<std::uint64_t>(), 0u);
    EXPECT_EQ(jobs["job-1"]["received"][1], 0);
    EXPECT_TRUE(peer.requests_of("start").empty());
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(CloudPipeline, CancelledDuringPolling) {
    peer.config({{"status_sequence", json::array({{{"status", "processing"}, {"progress", 10}}})}});
    reporter.on_progress = [&](double p) {
        if (p > 25) cancel = true;  // set while the status reply is handled
    };
    auto result = run(media().short_wav());
    EXPECT_TRUE(std::holds_alternative<RunCancelled>(result));
    EXPECT_EQ(info.job_id, "job-1");
    EXPECT_EQ(peer.requests_of("status").size(), 1u);
    EXPECT_TRUE(peer.requests_of("result").empty());
    EXPECT_EQ(reporter.stages, (std::vector<std::string>{"reading_audio", "transcribing"}));
}

TEST(CloudAudioPrepRun, SplitCancelAndStartFailures) {
    TempDir dir;
    std::atomic<bool> cancel{false};
    auto ffmpeg = find_ffmpeg();
    ASSERT_TRUE(ffmpeg);
    // a wrong ffmpeg: the start error, no second encoding, no file
    EXPECT_THROW(prepare_upload_audio(dir.path / "no-ffmpeg", media().short_wav(), dir.path, cancel), Error);
    EXPECT_TRUE(fs::is_empty(dir.path));
    // Runs ffmpeg whose next look at the flag, after the one right after the start, would come
    // only after the hang guard: what ends it within the guard is that first look or its end.
    auto without_polls = [&](std::vector<std::string> args) {
        auto run = std::async(std::launch::async, [&, args] { return run_ffmpeg_cancellable(*ffmpeg, args, cancel, 2 * kHangGuard); });
        EXPECT_EQ(run.wait_for(kHangGuard), std::future_status::ready) << args.front() << ": not ended at once";
        return run.get();
    };
    // the flag already set: ffmpeg (on an endless input) is started and stopped at once
    cancel = true;
    auto outcome = without_polls({"-f", "lavfi", "-i", "anullsrc", "-f", "null", "-"});
    EXPECT_TRUE(std::holds_alternative<ffmpeg_outcome::Cancelled>(outcome));
    cancel = false;
    // a finished process is noticed at once, not on the next poll
    outcome = without_polls({"-version"});
    EXPECT_TRUE(std::holds_alternative<ffmpeg_outcome::Finished>(outcome));
    auto failed = run_ffmpeg_cancellable(*ffmpeg, {"-hide_banner", "-i", "file:/no/such/input.wav", "-f", "null", "-"}, cancel);
    ASSERT_TRUE(std::holds_alternative<ffmpeg_outcome::NonZeroExit>(failed));
    EXPECT_NE(std::get<ffmpeg_outcome::NonZeroExit>(failed).text.find("No such file"), std::string::npos);

    // split 40 s of prepared audio: two part files, the prepared file gone
    auto prepared = std::get<PreparedAudio>(prepare_upload_audio(*ffmpeg, media().long_wav(), dir.path, cancel));
    fs::path prepared_path = prepared.path();
    EXPECT_EQ(prepared_path.filename().string().size(), std::string("cloud-").size() + 36 + 4);
    auto parts = std::get<std::vector<AudioPart>>(split_audio_into_parts(*ffmpeg, std::move(prepared), 40, dir.path, cancel,
                                                                                  std::chrono::milliseconds(150), kShortParts));
    ASSERT_EQ(parts.size(), 2u);
    EXPECT_FALSE(fs::exists(prepared_path));
    EXPECT_EQ(parts[1].start_seconds, 24.0);
    std::string name0 = parts[0].audio.path().filename().string(), name1 = parts[1].audio.path().filename().string();
    EXPECT_EQ(name0.substr(name0.size() - 13), "-part-000.ogg");
    EXPECT_EQ(name1.substr(name1.size() - 13), "-part-001.ogg");
    EXPECT_NE(name0.substr(0, 42), prepared_path.filename().string().substr(0, 42));
    EXPECT_NEAR(probe_duration(*ffmpeg, parts[1].audio.path()), 16, 1);
    fs::path kept = parts[0].audio.path();
    parts.clear();
    EXPECT_FALSE(fs::exists(kept));

    // a split that fails deletes its parts and the prepared file
    auto again = std::get<PreparedAudio>(prepare_upload_audio(*ffmpeg, media().short_wav(), dir.path, cancel));
    fs::path again_path = again.path();
    fs::path bad_dir = dir.path / "missing-folder";
    try {
        split_audio_into_parts(*ffmpeg, std::move(again), 6000, bad_dir, cancel);
        ADD_FAILURE();
    } catch (const Error& e) {
        EXPECT_EQ(std::string(e.message()).rfind("could not split the audio into parts: ", 0), 0u) << e.message();
    }
    EXPECT_FALSE(fs::exists(again_path));
    EXPECT_TRUE(fs::is_empty(dir.path));
}
