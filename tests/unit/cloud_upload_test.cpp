// Resumable upload against the loopback peer of the cloud service, with every fault kind.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <random>

#include "src/cloud/upload.hpp"
#include "src/logging.hpp"
#include "tests/peers/cloud/peer_client.hpp"

using namespace lexora;
using namespace lexora::cloud;
using namespace testsupport;
using std::chrono::milliseconds;

namespace {

// Retries without waiting; no time-out of a request ever passes while the peer answers (they
// only guard against a hang): a fault, never the machine's speed, decides what the client sees.
CloudTimings fast_timings() {
    CloudTimings t;
    t.connect_timeout = kHangGuard;
    t.request_timeout = kHangGuard;
    t.chunk_timeout = kHangGuard;
    t.resume_query_timeout = kHangGuard;
    // Each wait before a retry is built from this unit, so one millisecond keeps even the cases
    // that use up every retry short.
    t.retry_unit = milliseconds(1);
    return t;
}

// GoogleTest builds a new fixture for each TEST_F, so every test starts with its own peer,
// directory and client. Within one test they are shared, which is why the table-driven tests reset
// the peer between cases.
class CloudUpload : public ::testing::Test {
protected:
    // Must stay declared before the client: members are initialised in declaration order, and the
    // client's initialiser asks the peer for its address.
    CloudPeer peer;
    TempDir dir;
    CloudClient client = build_cloud_client(peer.api_base(), fast_timings());

    // A file of pseudo-random bytes.
    std::filesystem::path make_file(std::size_t size, const std::string& name = "part.ogg") {
        std::string data(size, '\0');
        // Seeding with the size makes the content repeatable: the same size gives the same bytes
        // on every run. Random-looking data also makes a chunk stored at the wrong offset show up
        // in the comparison, which a constant fill would hide.
        std::mt19937_64 rng(size);
        for (auto& c : data) c = static_cast<char>(rng());
        auto path = dir.path / name;
        // The stream is a temporary, so it is flushed and closed at the end of this statement,
        // before the path is handed to an upload.
        std::ofstream(path, std::ios::binary).write(data.data(), static_cast<std::streamsize>(data.size()));
        return path;
    }
    static std::string read(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // A job with one upload session; returns {job id, session address}.
    std::pair<std::string, std::string> new_session() {
        httplib::Client c("127.0.0.1", peer.port());
        // One empty object in "parts" asks for one part, so the reply's first upload address is
        // the one to use and the tests look the part up as index 0.
        auto res = c.Post("/api/cloud/jobs", R"({"parts":[{}]})", "application/json");
        auto j = json::parse(res->body);
        return {j["job_id"], j["upload_urls"][0]};
    }
};

// Collects the percentages that an upload reports, in order. The callback holds a pointer to this
// object, so the recorder has to stay in place and outlive the upload.
struct Recorder {
    std::vector<double> values;
    std::function<void(double)> fn() {
        return [this](double v) { values.push_back(v); };
    }
};

}  // namespace

TEST_F(CloudUpload, ChunksRangesAndProgress) {
    // Chosen to give two full chunks of 8388608 bytes and a shorter last one: 20000000 - 2 *
    // 8388608 = 3222784.
    auto file = make_file(20'000'000);
    auto [job, url] = new_session();
    std::atomic<bool> cancel{false};
    Recorder progress;
    EXPECT_EQ(upload_part(client, url, file, cancel, progress.fn()), UploadOutcome::Completed);
    ASSERT_EQ(progress.values.size(), 3u);
    // Progress is the acknowledged share of the whole part: 8388608 / 20000000 is 41.94304 %, and
    // two chunks give 83.88608 %.
    EXPECT_DOUBLE_EQ(progress.values[0], 41.94304);
    EXPECT_DOUBLE_EQ(progress.values[1], 83.88608);
    EXPECT_DOUBLE_EQ(progress.values[2], 100.0);
    EXPECT_EQ(peer.session(job, 0), read(file));

    auto chunks = peer.requests_of("chunk");
    ASSERT_EQ(chunks.size(), 3u);
    // Both ends of a Content-Range are inclusive, so the first chunk ends at 8388607 and the next
    // starts at 8388608.
    std::vector<std::string> ranges = {"bytes 0-8388607/20000000", "bytes 8388608-16777215/20000000",
                                       "bytes 16777216-19999999/20000000"};
    std::vector<std::string> lengths = {"8388608", "8388608", "3222784"};
    for (std::size_t i = 0; i < 3; ++i) {
        auto& h = chunks[i]["headers"];
        EXPECT_EQ(chunks[i]["method"], "PUT");
        EXPECT_EQ(h["content-range"], ranges[i]);
        EXPECT_EQ(h["content-length"], lengths[i]);
        EXPECT_EQ(h["user-agent"], "Lexora/0.0.6");
        // libcurl can add these three headers by itself, depending on how a request is set up. The
        // checks pin that a chunk goes out with a plain known length, without waiting for a 100
        // Continue.
        EXPECT_FALSE(h.contains("content-type"));
        EXPECT_FALSE(h.contains("expect"));
        EXPECT_FALSE(h.contains("transfer-encoding"));
    }
    EXPECT_TRUE(peer.requests_of("query").empty());
}

TEST_F(CloudUpload, FaultsThatTheUploadSurvives) {
    struct Case {
        const char* what;
        json faults;
        // A failed chunk leaves the client unsure what was stored, so it asks once per failure. A
        // 308 reply already tells it where to go on, so those cases expect 0.
        std::size_t queries;  // resume queries expected
        // A file of one small chunk, the one the peer holds: its time-out passes whatever the
        // machine's speed. It only has to outlast the sending of a kilobyte over the loopback
        // (should that ever take longer, the part is sent again, and no longer held), where a
        // longer file's healthy 8 MiB chunks would have to beat it.
        bool one_chunk = false;
    };
    // libcurl itself may resend a request whose reused connection closed without a reply.
    constexpr std::size_t kAnyCount = SIZE_MAX;
    // An index counts the requests to that endpoint since the reset, resends included: in "408
    // then 429", index 1 is the second attempt at the first chunk, not the second chunk of the
    // file. Range ends are inclusive, so "bytes=0-12582911" acknowledges 12582912 bytes, more than
    // the 8388608 sent so far.
    std::vector<Case> cases = {
        {"503 to the first chunk", json::array({{{"endpoint", "chunk"}, {"index", 0}, {"status", 503}}}), 1},
        {"408 then 429", json::array({{{"endpoint", "chunk"}, {"index", 0}, {"status", 408}},
                                      {{"endpoint", "chunk"}, {"index", 1}, {"status", 429}}}), 2},
        {"dropped before the chunk", json::array({{{"endpoint", "chunk"}, {"index", 1}, {"drop", "before"}}}), 1},
        {"dropped mid chunk", json::array({{{"endpoint", "chunk"}, {"index", 1}, {"drop", "mid"}}}), 1},
        {"dropped after the chunk (stored, reply lost)", json::array({{{"endpoint", "chunk"}, {"index", 0}, {"drop", "after"}}}), 1},
        // The peer holds the reply until the client has given up on it: the chunk time-out passes
        // whatever the machine's speed, and one resume query finds what the peer kept.
        {"reply held beyond the chunk time-out", json::array({{{"endpoint", "chunk"}, {"index", 0}, {"hold", true}}}), 1, true},
        {"partial acceptance", json::array({{{"endpoint", "chunk"}, {"index", 1}, {"accept", 1000}}}), 0},
        {"rewound Range", json::array({{{"endpoint", "chunk"}, {"index", 1}, {"range", "bytes=0-99"}}}), 0},
        {"forward Range", json::array({{{"endpoint", "chunk"}, {"index", 0}, {"range", "bytes=0-12582911"}}}), 0},
        {"308 without Range restarts the part", json::array({{{"endpoint", "chunk"}, {"index", 1}, {"range", nullptr}}}), 0},
        {"resume query dropped", json::array({{{"endpoint", "chunk"}, {"index", 0}, {"status", 500}},
                                              {{"endpoint", "query"}, {"index", 0}, {"drop", "before"}}}), kAnyCount},
        {"resume query names an earlier offset", json::array({{{"endpoint", "chunk"}, {"index", 1}, {"status", 502}},
                                                              {{"endpoint", "query"}, {"index", 0}, {"range", "bytes=0-4194303"}}}), 1},
    };
    auto file = make_file(20'000'000);
    auto small = make_file(1000, "small.ogg");
    const std::string file_bytes = read(file), small_bytes = read(small);
    for (auto& c : cases) {
        CloudTimings t = fast_timings();
        if (c.one_chunk) t.chunk_timeout = milliseconds(2000);
        // The timings are given when a client is built, so a case with its own time-out needs its
        // own client.
        CloudClient case_client = build_cloud_client(peer.api_base(), t);
        const auto& part = c.one_chunk ? small : file;
        // Resetting first keeps the request counts below, and the fault indexes, specific to this
        // case. The faults are then in place before the upload sends anything.
        peer.reset();
        peer.faults(c.faults);
        auto [job, url] = new_session();
        std::atomic<bool> cancel{false};
        Recorder progress;
        UploadOutcome outcome = UploadOutcome::Cancelled;
        try {
            outcome = upload_part(case_client, url, part, cancel, progress.fn());
        } catch (const CommandError& e) {
            ADD_FAILURE() << c.what << ": " << e.text();
            // Goes on to the next case, so one broken fault kind doesn't hide the results of the
            // others.
            continue;
        }
        EXPECT_EQ(outcome, UploadOutcome::Completed) << c.what;
        EXPECT_EQ(peer.session(job, 0), c.one_chunk ? small_bytes : file_bytes) << c.what;
        if (c.queries != kAnyCount) {
            EXPECT_EQ(peer.requests_of("query").size(), c.queries) << c.what;
        }
        // An ASSERT, because back() on an empty vector is undefined. Only the last value is
        // compared: the faults change how many values come before it and what they are.
        ASSERT_FALSE(progress.values.empty()) << c.what;
        EXPECT_EQ(progress.values.back(), 100.0) << c.what;
    }
}

TEST_F(CloudUpload, FailuresThatEndTheUpload) {
    struct Case {
        const char* what;
        json faults;
        // Compared as a prefix, so a case can leave the end open, as the dropped connections do
        // after "upload kept failing: ".
        std::string message;  // start of the error message
        std::size_t chunks;   // chunk requests sent
        std::size_t queries;
    };
    // The counts show when the client gives up. A 403 or 410 ends the upload at once, while 503
    // and drops allow six retries, each after a resume query: 7 chunks and 6 queries. The session
    // stuck at "bytes=0-99" ends after 8 chunks without a query, which fits one reply that moves
    // the offset from 0 to 100 and seven that leave it there.
    std::vector<Case> cases = {
        {"403 with a long body", json::array({{{"endpoint", "chunk"}, {"index", 0}, {"status", 403}, {"body", std::string(1000, 'b')}}}),
         "upload rejected with HTTP 403 Forbidden: " + std::string(300, 'b'), 1, 0},
        {"410 after a failure", json::array({{{"endpoint", "chunk"}, {"index", 0}, {"status", 503}},
                                             {{"endpoint", "chunk"}, {"index", 1}, {"status", 410}, {"body", "gone"}}}),
         "upload rejected with HTTP 410 Gone: gone", 2, 1},
        {"seven consecutive 503", json::array({{{"endpoint", "chunk"}, {"index", "all"}, {"status", 503}}}),
         "upload kept failing: HTTP 503 Service Unavailable", 7, 6},
        {"seven consecutive drops", json::array({{{"endpoint", "chunk"}, {"index", "all"}, {"drop", "before"}}}),
         "upload kept failing: ", 7, 6},
        {"unreadable Range", json::array({{{"endpoint", "chunk"}, {"index", 0}, {"range", "Bytes=0-99"}}}),
         "unreadable Range header: Bytes=0-99", 1, 0},
        {"unreadable Range on a resume query", json::array({{{"endpoint", "chunk"}, {"index", 0}, {"status", 500}},
                                                            {{"endpoint", "query"}, {"index", 0}, {"range", "bytes=a-b"}}}),
         "unreadable Range header: bytes=a-b", 1, 1},
        {"Range past the end of the part", json::array({{{"endpoint", "chunk"}, {"index", 0}, {"range", "bytes=0-99999999"}}}),
         "upload session acknowledged 100000000 bytes of a 20000000-byte part", 1, 0},
        {"a session that never takes anything", json::array({{{"endpoint", "chunk"}, {"index", "all"}, {"range", "bytes=0-99"}}}),
         "upload session made no progress", 8, 0},
    };
    auto file = make_file(20'000'000);
    for (auto& c : cases) {
        peer.reset();
        peer.faults(c.faults);
        auto [job, url] = new_session();
        std::atomic<bool> cancel{false};
        try {
            upload_part(client, url, file, cancel, nullptr);
            ADD_FAILURE() << c.what << ": no error";
        } catch (const CommandError& e) {
            EXPECT_EQ(e.code, "cloud_upload_failed") << c.what;
            // rfind with position 0 can match only at the start, so this is a starts-with test.
            EXPECT_EQ(e.message.rfind(c.message, 0), 0u) << c.what << ": " << e.message;
        }
        EXPECT_EQ(peer.requests_of("chunk").size(), c.chunks) << c.what;
        EXPECT_EQ(peer.requests_of("query").size(), c.queries) << c.what;
    }
    std::atomic<bool> cancel{false};
    try {
        // The session is real, so the unreadable file is the only thing that can end this upload.
        upload_part(client, new_session().second, dir.path / "missing.ogg", cancel, nullptr);
        ADD_FAILURE();
    } catch (const CommandError& e) {
        EXPECT_EQ(e.message.rfind("cannot read prepared audio: ", 0), 0u) << e.message;
    }
}

TEST_F(CloudUpload, RetriesAreLoggedAndAResumeQueryCanFinishThePart) {
    TempDir logs;
    logging::install(logs.path / "log.txt", "lexora=DEBUG", "off");
    auto file = make_file(1000);
    // The chunk fails, but the resume query is answered with 200, meaning the part is complete.
    // The client must then finish without sending the chunk again: one chunk request, one query
    // and a single progress value of 100.
    peer.faults(json::array({{{"endpoint", "chunk"}, {"index", 0}, {"status", 503}},
                             {{"endpoint", "query"}, {"index", 0}, {"status", 200}}}));
    auto [job, url] = new_session();
    std::atomic<bool> cancel{false};
    Recorder progress;
    EXPECT_EQ(upload_part(client, url, file, cancel, progress.fn()), UploadOutcome::Completed);
    EXPECT_EQ(progress.values, std::vector<double>{100.0});
    EXPECT_EQ(peer.requests_of("chunk").size(), 1u);
    auto queries = peer.requests_of("query");
    ASSERT_EQ(queries.size(), 1u);
    // The asterisk stands in for a byte range: the request carries no data, only the total size,
    // and asks how much has arrived.
    EXPECT_EQ(queries[0]["headers"]["content-range"], "bytes */1000");
    EXPECT_EQ(queries[0]["headers"]["content-length"], "0");

    peer.reset();
    peer.faults(json::array({{{"endpoint", "chunk"}, {"index", "all"}, {"status", 503}}}));
    EXPECT_THROW(upload_part(client, new_session().second, file, cancel, nullptr), CommandError);
    // Logging stops before the file is read, so the searches below run on a log that no longer
    // grows.
    logging::uninstall();
    std::ifstream in(logs.path / "log.txt");
    std::string log((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(log.find("upload chunk failed (HTTP 503 Service Unavailable); retry 1/6"), std::string::npos) << log;
    EXPECT_NE(log.find("retry 6/6"), std::string::npos);
    // The seventh failure ends the upload instead of announcing another retry, matching the seven
    // chunk requests expected for constant 503 replies.
    EXPECT_EQ(log.find("retry 7/6"), std::string::npos);
}

TEST_F(CloudUpload, CancelIsSeenBeforeEveryChunk) {
    auto file = make_file(20'000'000);
    auto [job, url] = new_session();
    // Already set when the upload starts, so not even the first chunk may go out.
    std::atomic<bool> cancel{true};
    EXPECT_EQ(upload_part(client, url, file, cancel, nullptr), UploadOutcome::Cancelled);
    EXPECT_TRUE(peer.requests_of("chunk").empty());

    // Set while the first chunk is in flight (here: when its acknowledgement arrives): the reply
    // is still used, the next chunk is not sent.
    cancel = false;
    auto [job2, url2] = new_session();
    // The progress callback runs once a chunk is acknowledged, which makes it a repeatable point
    // at which to cancel between the first and second chunk.
    EXPECT_EQ(upload_part(client, url2, file, cancel, [&](double) { cancel = true; }), UploadOutcome::Cancelled);
    // The peer wasn't reset after the first upload, but that one sent no chunk, so the single
    // request counted here belongs to the second session.
    EXPECT_EQ(peer.requests_of("chunk").size(), 1u);
    EXPECT_EQ(peer.jobs()[job2]["received"][0], 8388608);
}
