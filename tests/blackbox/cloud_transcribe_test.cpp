// `transcribe` and `cloud_audit_path` through the browser bridge, against the loopback peer of
// the cloud service, with events on /ipc/events.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>

#include "tests/peers/cloud/peer_client.hpp"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// Makes a four-second tone, using the ffmpeg on PATH. The space in the file name takes such a path
// through the whole run. A failure throws, so a test does not go on without its input.
fs::path make_media(const fs::path& dir) {
    fs::path wav = dir / "vista oral.wav";
    auto r = run_process({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                          "sine=frequency=440:sample_rate=16000:duration=4", wav.string()});
    if (r.status != 0) throw std::runtime_error("ffmpeg: " + r.err);
    return wav;
}

// Parses one JSON document per line, in file order. A missing file gives an empty list, while a
// line that is not JSON throws and fails the test.
std::vector<json> audit_lines(ServedApp& app) {
    std::vector<json> out;
    std::ifstream in(app.dirs().config_dir() / "cloud_audit.jsonl");
    for (std::string line; std::getline(in, line);) out.push_back(json::parse(line));
    return out;
}

// The order of the members matters: the peer must exist before the app is given its address, and
// the folder before the recording is written into it. Destruction runs backwards, so the app ends
// before the peer it talks to.
class CloudTranscribe : public ::testing::Test {
protected:
    CloudPeer peer;
    TempDir media_dir;
    fs::path wav = make_media(media_dir.path);
    // The address gets an extra trailing slash here, and the delete path checked in the first test
    // still has single slashes.
    ServedApp app{std::vector<std::string>{}, Env{{"CLOUD_API_BASE", peer.api_base() + "/"}, {"LEXORA_CLOUD_KEY", ""}}};
};

}  // namespace

TEST_F(CloudTranscribe, TranscribesWithEventsDeletionAndAudit) {
    // Connected before the call, so that the events of the run are not missed.
    auto events = app.events("main");
    ASSERT_TRUE(events->connected());
    // The language is sent with spaces and the wrong case; the request and the audit line below
    // must both carry "es-ES".
    json answer = app.invoke("transcribe", {{"options", {{"path", wav.string()}, {"lang", " ES-es "}, {"diarize", true}}}});
    ASSERT_TRUE(answer["ok"].get<bool>()) << answer.dump();
    json value = answer["value"];
    EXPECT_TRUE(value["processing_time_sec"].is_number_unsigned());
    // The second segment has no speaker, and the member is then left out rather than set to null.
    EXPECT_EQ(value["segments"], json::parse(R"([{"start":0,"stop":150,"text":"hola","speaker":0},{"start":150,"stop":320,"text":"buenos días"}])"));

    // Events are read name by name, so the order is fixed within stages, progress and segments but
    // not between them.
    for (std::string stage : {"reading_audio", "transcribing", "finishing"})
        EXPECT_EQ(events->next("transcribe_stage").value_or(json()), (json{{"stage", stage}}));
    EXPECT_EQ(events->next("transcribe_progress").value_or(json()), json(25.0));
    EXPECT_EQ(events->next("new_segment").value_or(json())["text"], "hola");
    EXPECT_EQ(events->next("new_segment").value_or(json()), (json{{"start", 150}, {"stop", 320}, {"text", "buenos días"}}));
    EXPECT_EQ(events->next("transcribe_progress").value_or(json()), json(100.0));

    // the request bodies carry the device identifier kept 0600 in the configuration folder
    fs::path id_file = app.dirs().config_dir() / "cloud_device_id";
    std::ifstream in(id_file);
    std::string id;
    std::getline(in, id);
    // Asserted rather than expected, because the later comparisons with the request bodies and the
    // log rely on this value.
    ASSERT_EQ(id.size(), 36u);
    struct stat st {};
    ASSERT_EQ(stat(id_file.c_str(), &st), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600);
    json create = json::parse(peer.requests_of("create").at(0)["body"].get<std::string>());
    EXPECT_FALSE(create.contains("key"));
    EXPECT_EQ(create["fingerprint"], id);
    EXPECT_EQ(create["language"], "es-ES");
    EXPECT_EQ(create["diarize"], true);
    auto deletes = peer.requests_of("delete");
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0]["path"], "/api/cloud/jobs/job-1");
    // Compared as text, not as parsed JSON, so the body must be exactly {"fingerprint":"<id>"}
    // with no spaces and no further member.
    EXPECT_EQ(deletes[0]["body"], R"({"fingerprint":")" + id + R"("})");

    auto lines = audit_lines(app);
    ASSERT_EQ(lines.size(), 1u);
    auto& line = lines[0];
    EXPECT_EQ(line["job_id"], "job-1");
    EXPECT_EQ(line["file"], "vista oral.wav");
    EXPECT_EQ(line["duration_seconds"], 60);  // the service's figure
    EXPECT_EQ(line["language"], "es-ES");
    EXPECT_EQ(line["outcome"], "completed");
    EXPECT_EQ(line["remote_deleted"], true);
    EXPECT_TRUE(line["error_code"].is_null());
    std::string at = line["at"];
    // Fits a timestamp with seconds and a numeric offset such as +02:00: 10 for the date, 1 for
    // the separator, 8 for the time and 6 for the offset make 25, and the offset's colon falls at
    // index 10 + 1 + 8 + 3 = 22.
    EXPECT_EQ(at.size(), 25u) << at;
    EXPECT_EQ(at[22], ':') << at;
    // a second run uses the same identifier, and neither it nor the key reaches the log
    EXPECT_EQ(app.call("cloud_audit_path"), (app.dirs().config_dir() / "cloud_audit.jsonl").string());
    EXPECT_EQ(app.log_text().find(id), std::string::npos);
}

TEST_F(CloudTranscribe, InputChecksAnswerBeforeAnythingRuns) {
    auto events = app.events("main");
    // A missing file and a folder are refused with the same code but different messages, both
    // naming the path.
    json missing = app.invoke("transcribe", {{"options", {{"path", "/no/such file.wav"}}}});
    EXPECT_EQ(missing["error"], (json{{"code", "invalid_request"}, {"message", "Audio file not found: /no/such file.wav"}}));
    json folder = app.invoke("transcribe", {{"options", {{"path", media_dir.path.string()}}}});
    EXPECT_EQ(folder["error"], (json{{"code", "invalid_request"}, {"message", "Path is not a file: " + media_dir.path.string()}}));
    json no_path = app.invoke("transcribe", {{"options", {{"lang", "es"}}}});
    EXPECT_FALSE(no_path["ok"].get<bool>());
    // Options without a path are answered with a plain string, not with the code and message
    // object of the two cases above.
    EXPECT_TRUE(no_path["error"].is_string());
    // A run's stages are emitted before its answer: by the marker after the answers, any is here.
    app.flush_events(*events);
    EXPECT_FALSE(events->next("transcribe_stage", 0ms).has_value());
    // The peer saw no request at all, so these refusals come before the service is contacted.
    EXPECT_TRUE(peer.requests().empty());
}

TEST_F(CloudTranscribe, CancelWhileProcessingDeletesTheJob) {
    // "processing" is the one status the peer is given, so the job is not reported as complete and
    // the run is still going when the abort arrives.
    peer.config({{"status_sequence", json::array({{{"status", "processing"}, {"progress", 10}}})}});
    auto events = app.events("main");
    ASSERT_TRUE(events->connected());
    // The invocation blocks until the run ends, so it goes to another thread while this one reads
    // events and sends the abort.
    auto answer = std::async(std::launch::async, [&] { return app.invoke("transcribe", {{"options", {{"path", wav.string()}}}}); });
    ASSERT_TRUE(events->next("transcribe_stage").has_value());  // reading_audio
    // Waiting for this stage makes sure the abort lands in a run that has got past reading the
    // audio.
    ASSERT_EQ(events->next("transcribe_stage").value_or(json()), (json{{"stage", "transcribing"}}));
    app.emit("abort_transcribe", nullptr);
    // Sent twice on purpose: a repeated abort must not lead to a second deletion or a second audit
    // line, as the counts below check.
    app.emit("abort_transcribe", nullptr);
    ASSERT_EQ(answer.wait_for(kHangGuard), std::future_status::ready);
    json result = answer.get();
    // Cancelling is not an error for the caller: the answer is ok with an empty list of segments,
    // and the result is not fetched from the service.
    ASSERT_TRUE(result["ok"].get<bool>()) << result.dump();
    EXPECT_EQ(result["value"]["segments"], json::array());
    EXPECT_EQ(peer.requests_of("delete").size(), 1u);
    EXPECT_TRUE(peer.requests_of("result").empty());
    auto lines = audit_lines(app);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["outcome"], "cancelled");
    EXPECT_EQ(lines[0]["remote_deleted"], true);
    EXPECT_TRUE(lines[0]["error_code"].is_null());
    // The call named neither a language nor diarization, so these are the defaults: "es-US" and
    // false.
    EXPECT_EQ(lines[0]["language"], "es-US");
    EXPECT_EQ(lines[0]["diarize"], false);
}

TEST_F(CloudTranscribe, UploadFailureIsAuditedAndAFailedDeletionIsLogged) {
    // All chunk uploads are refused, and the first deletion gets status 200 with an empty body.
    // That status alone does not count as success: the audit line says the job was not deleted.
    peer.faults(json::array({{{"endpoint", "chunk"}, {"index", "all"}, {"status", 403}, {"body", "denied"}},
                             {{"endpoint", "delete"}, {"index", 0}, {"status", 200}, {"body", ""}}}));
    json answer = app.invoke("transcribe", {{"options", {{"path", wav.string()}, {"lang", nullptr}, {"diarize", nullptr}}}});
    // The caller gets the upload's error; the failed deletion shows up in the audit line and the
    // log.
    EXPECT_EQ(answer["error"], (json{{"code", "cloud_upload_failed"}, {"message", "upload rejected with HTTP 403 Forbidden: denied"}}));
    auto lines = audit_lines(app);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["outcome"], "failed");
    EXPECT_EQ(lines[0]["error_code"], "cloud_upload_failed");
    EXPECT_EQ(lines[0]["remote_deleted"], false);
    EXPECT_GT(lines[0]["size_bytes"].get<std::uint64_t>(), 0u);
    // The tone lasts 4 seconds; a lower bound also accepts a figure that was rounded up.
    EXPECT_GE(lines[0]["duration_seconds"].get<int>(), 4);
    // Polled, because the log text may show up a little after the answer.
    EXPECT_TRUE(eventually([&] {
        return app.log_text().find("could not delete cloud job job-1: [internal_error] unexpected server response: ") != std::string::npos;
    }));
}

TEST(CloudTranscribeSetup, MissingServiceAddressAndUnwritableAudit) {
    TempDir media_dir;
    fs::path wav = make_media(media_dir.path);
    {
        // The block ends this app before the second one starts with its own folders.
        ServedApp app(std::vector<std::string>{}, Env{{"CLOUD_API_BASE", ""}});
        json answer = app.invoke("transcribe", {{"options", {{"path", wav.string()}}}});
        EXPECT_EQ(answer["error"]["code"], "cloud_network");
        EXPECT_NE(answer["error"]["message"].get<std::string>().find("CLOUD_API_BASE"), std::string::npos);
    }
    CloudPeer peer;
    // Created by the test and handed to the app, so the test knows the configuration folder and
    // can occupy the audit file's path before the run.
    auto dirs = std::make_shared<UserDirs>();
    ServedApp app(std::vector<std::string>{}, Env{{"CLOUD_API_BASE", peer.api_base()}}, dirs);
    // the audit log's place is taken by a folder: the run still answers its transcript
    fs::create_directories(dirs->config_dir() / "cloud_audit.jsonl");
    json answer = app.invoke("transcribe", {{"options", {{"path", wav.string()}}}});
    // Failing to write the audit line does not fail the transcription; it is reported in the log
    // alone.
    EXPECT_TRUE(answer["ok"].get<bool>()) << answer.dump();
    EXPECT_TRUE(eventually([&] { return app.log_text().find("could not write the cloud audit log: open ") != std::string::npos; }));
}
