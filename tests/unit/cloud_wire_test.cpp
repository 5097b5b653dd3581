// Cloud wire records, error mapping and the small conversions of the cloud client.
#include <gtest/gtest.h>

#include "src/cloud/api.hpp"
#include "src/cloud/audio_prep.hpp"
#include "src/cloud/audit.hpp"
#include "src/cloud/pipeline.hpp"
#include "src/cloud/upload.hpp"
#include "src/cloud/wire.hpp"
#include "src/cmd/transcribe.hpp"

using namespace lexora;
using namespace lexora::cloud;

namespace {

// The reader's error text, or "" when the text reads.
template <class Reader>
std::string read_error(Reader reader, const std::string& text) {
    // Only WireError is turned into text. An exception of another type escapes to GoogleTest and
    // fails the test, so a reader that throws the wrong type is not mistaken for one that refuses
    // properly. The value read is dropped, and an empty result stands for success.
    try {
        reader(text);
        return "";
    } catch (const WireError& e) {
        return e.what();
    }
}

}  // namespace

TEST(CloudWire, StrictReadingTable) {
    struct Case {
        const char* what;
        // A plain function pointer, so a reader placed here must be a lambda without captures; one
        // with captures does not convert.
        std::string (*read)(const std::string&);
        std::string text;
        std::string error;  // "" = reads; otherwise a part of the error text
    };
    // The readers return different record types. Each wrapper drops the record and returns an
    // empty string, which gives all four the one signature the table needs.
    auto job_view = [](const std::string& t) { read_job_view(t); return std::string(); };
    auto created = [](const std::string& t) { read_created_job(t); return std::string(); };
    auto transcript = [](const std::string& t) { read_transcript_file(t); return std::string(); };
    auto error_body = [](const std::string& t) { read_error_body(t); return std::string(); };
    // Rows come in accepted and refused neighbours. A key repeated inside the unknown member
    // `extra` passes, while a repeated `job_id` does not. 12.0 and 1e3 are whole numbers but are
    // written as floating point, so they are refused. 4294967296 is one above the largest u32,
    // 2147483648 one above the largest i32, and 9223372036854775808 one above the largest i64.
    std::vector<Case> cases = {
        {"created", created, R"({"job_id":"j","upload_urls":["https://u/1"],"extra":{"a":1,"a":2}})", ""},
        {"created: duplicate job_id", created, R"({"job_id":"j","job_id":"k","upload_urls":[]})", "duplicate field `job_id`"},
        {"created: missing urls", created, R"({"job_id":"j"})", "missing field `upload_urls`"},
        {"created: not an object", created, R"([1])", "expected struct CreatedJob"},
        {"created: trailing data", created, R"({"job_id":"j","upload_urls":[]} x)", "parse error"},
        {"created: white space around", created, " \n{\"job_id\":\"j\",\"upload_urls\":[]}\n ", ""},
        {"status anywhere", job_view, R"({"progress":5,"status":"processing"})", ""},
        {"missing status", job_view, R"({"progress":5})", "missing field `status`"},
        {"unknown variant", job_view, R"({"status":"queued"})",
         "unknown variant `queued`, expected one of `awaiting_upload`, `processing`, `failed`, `completed`"},
        {"awaiting ignores keys", job_view, R"({"status":"awaiting_upload","code":5})", ""},
        {"failed needs code", job_view, R"({"status":"failed"})", "missing field `code`"},
        {"completed 12.0", job_view, R"({"status":"completed","duration_seconds":12.0,"speakers":1,"download_url":"u"})",
         "invalid type: floating point"},
        {"completed 1e3", job_view, R"({"status":"completed","duration_seconds":1e3,"speakers":1,"download_url":"u"})",
         "invalid type: floating point"},
        {"completed negative", job_view, R"({"status":"completed","duration_seconds":-1,"speakers":1,"download_url":"u"})",
         "invalid value: integer `-1`"},
        {"completed speakers 2^32", job_view,
         R"({"status":"completed","duration_seconds":1,"speakers":4294967296,"download_url":"u"})", "expected u32"},
        {"completed no speakers", job_view, R"({"status":"completed","duration_seconds":1,"download_url":"u"})",
         "missing field `speakers`"},
        {"completed dup speakers", job_view,
         R"({"status":"completed","duration_seconds":1,"speakers":1,"speakers":2,"download_url":"u"})",
         "duplicate field `speakers`"},
        {"segment start 1.5", transcript, R"({"segments":[{"start":1.5,"stop":2,"text":"a"}]})", "invalid type: floating point"},
        {"segment speaker i32 overflow", transcript, R"({"segments":[{"start":1,"stop":2,"text":"a","speaker":2147483648}]})",
         "expected i32"},
        {"segment stop beyond i64", transcript, R"({"segments":[{"start":1,"stop":9223372036854775808,"text":"a"}]})",
         "expected i64"},
        {"segment not an object", transcript, R"({"segments":[5]})", "expected struct Segment"},
        {"transcript no segments", transcript, R"({})", "missing field `segments`"},
        {"transcript empty", transcript, R"({"segments":[]})", ""},
        {"transcript not an object", transcript, R"("x")", "expected struct TranscriptFile"},
        {"empty text", transcript, "", "parse error"},
        {"error body nulls", error_body, R"({"error":null,"code":null})", ""},
        {"error body wrong type", error_body, R"({"error":5})", "invalid type: integer `5`"},
    };
    for (auto& c : cases) {
        std::string error = read_error(c.read, c.text);
        // Success needs its own comparison: searching for an empty string finds it at position 0
        // of any text, so the check below would pass for a reader that failed.
        if (c.error.empty()) {
            EXPECT_EQ(error, "") << c.what;
        } else {
            EXPECT_NE(error.find(c.error), std::string::npos) << c.what << ": " << error;
        }
    }
}

TEST(CloudWire, JobViewValuesAndSegmentWriting) {
    // A progress that is missing and one that is null both read as no value, not as 0.
    EXPECT_FALSE(std::get<Processing>(read_job_view(std::string(R"({"status":"processing"})"))).progress);
    EXPECT_FALSE(std::get<Processing>(read_job_view(std::string(R"({"status":"processing","progress":null})"))).progress);
    EXPECT_EQ(*std::get<Processing>(read_job_view(std::string(R"({"status":"processing","progress":42.5})"))).progress, 42.5);
    // 18446744073709551615 is 2^64 - 1, the largest u64. A reader that went through a double would
    // round it to 2^64 and lose the value. The keys are also out of their usual order, with
    // `status` in third place.
    auto c = std::get<Completed>(read_job_view(
        std::string(R"({"download_url":"https://x/r","speakers":3,"status":"completed","duration_seconds":18446744073709551615})")));
    EXPECT_EQ(c.duration_seconds, 18446744073709551615ull);
    EXPECT_EQ(c.speakers, 3u);
    EXPECT_EQ(std::get<Failed>(read_job_view(std::string(R"({"status":"failed","code":"boom"})"))).code, "boom");

    // The first segment takes the smallest i64 as its start and a negative stop, the second the
    // smallest i32 as its speaker. Neither the sign nor a stop before the start is refused.
    auto t = read_transcript_file(std::string(
        R"({"segments":[{"text":"señor \"juez\"","stop":-5,"start":-9223372036854775808,"speaker":null},{"start":1,"stop":2,"text":"b","speaker":-2147483648}]})"));
    ASSERT_EQ(t.segments.size(), 2u);
    EXPECT_FALSE(t.segments[0].speaker);
    // Writing uses the fixed order start, stop, text, speaker whatever order was read. A speaker
    // without a value is left out rather than written as null, quotes are escaped, and the ñ stays
    // as plain UTF-8.
    EXPECT_EQ(write_segment(t.segments[0]), R"({"start":-9223372036854775808,"stop":-5,"text":"señor \"juez\""})");
    EXPECT_EQ(write_segment(t.segments[1]), R"({"start":1,"stop":2,"text":"b","speaker":-2147483648})");
}

TEST(CloudApi, ErrorMappingTable) {
    struct Case {
        std::uint16_t status;
        std::optional<std::string> code;
        std::string expected;
    };
    // A known code decides before the status does: 502 with `too_large` is a file that is too
    // large, and `gone` counts even with status 200. Codes are compared with case, so 410 with
    // `Gone` is unknown. An unknown or absent code leaves the choice to the status, as 503 with
    // `other` shows.
    std::vector<Case> cases = {
        {502, "too_large", "cloud_file_too_large"}, {200, "gone", "cloud_result_expired"},
        {400, "too_many_jobs", "cloud_rate_limit"}, {400, "provider_failed", "cloud_provider_failed"},
        {400, "provider_unavailable", "cloud_unavailable"}, {410, "Gone", "internal_error"},
        {413, std::nullopt, "cloud_file_too_large"}, {429, std::nullopt, "cloud_rate_limit"},
        {502, std::nullopt, "cloud_provider_failed"}, {500, std::nullopt, "cloud_unavailable"},
        {503, "other", "cloud_unavailable"}, {599, std::nullopt, "cloud_unavailable"},
        {400, "unlisted", "invalid_request"}, {404, std::nullopt, "internal_error"},
        {422, std::nullopt, "internal_error"}, {308, std::nullopt, "internal_error"},
    };
    for (auto& c : cases) EXPECT_EQ(map_cloud_error(c.status, c.code), c.expected) << c.status << " " << c.code.value_or("-");

    // One provider code has a result of its own; `bad_audio` shows the general failure. In both
    // cases the provider's code is kept in parentheses at the end of the message.
    auto unavailable = provider_error("provider_unavailable");
    EXPECT_EQ(unavailable.code, "cloud_unavailable");
    EXPECT_EQ(unavailable.message, "the transcription service is temporarily unavailable (provider_unavailable)");
    auto failed = provider_error("bad_audio");
    EXPECT_EQ(failed.code, "cloud_provider_failed");
    EXPECT_EQ(failed.message, "the transcription service could not process this audio (bad_audio)");
    // Only the outermost text reaches the message; the cause is not appended.
    EXPECT_EQ(internal_command_error(Error("outer").caused_by("inner")).message, "outer");
    EXPECT_EQ(status_text(503), "503 Service Unavailable");
    EXPECT_EQ(status_text(599), "599 <unknown status code>");
}

TEST(CloudApi, ServiceAddressesMustBeHttpsOrLoopback) {
    // Plain http is accepted for the whole 127.x.x.x range, for localhost and for the IPv6
    // loopback address. The scheme is compared without regard to case.
    for (std::string ok : {"https://example.com/u", "http://127.0.0.1:8/u", "http://127.5.6.7/x", "http://localhost:1/",
                           "http://[::1]:80/x", "HTTPS://EXAMPLE.COM/"})
        EXPECT_TRUE(is_allowed_service_url(ok)) << ok;
    for (std::string bad : {"http://example.com/u", "ftp://127.0.0.1/x", "file:///etc/passwd", "http://127.0.0.1.evil.com/",
                            "http://127.0.0.1@evil.com/", "", "not a url", "http://10.0.0.1/"})
        EXPECT_FALSE(is_allowed_service_url(bad)) << bad;
    EXPECT_THROW(build_cloud_client("http://example.com/api", CloudTimings{}), CommandError);
    // All the trailing slashes are removed, not just one.
    EXPECT_EQ(build_cloud_client("http://127.0.0.1:9/api///", CloudTimings{}).api_base, "http://127.0.0.1:9/api");
}

TEST(CloudUploadReplies, RangeHeaderTable) {
    struct Case {
        std::optional<std::string> value;
        std::optional<std::uint64_t> next;  // nothing = "unreadable Range header"
    };
    // The header names the last byte received, so the next offset is one more: 0-99 gives 100.
    // Without a header the upload starts at 0. The largest u64 is refused because adding one would
    // overflow, while the value below it still works. In the control character row the literal is
    // split because `\x019` would be read as a single escape.
    std::vector<Case> cases = {
        {std::nullopt, 0},        {"bytes=0-99", 100},      {"  bytes=0-99 \t", 100}, {"bytes=0- 99 ", 100},
        {"bytes=0-+99", 100},     {"bytes=5-99-7", 100},    {"bytes=0-\x01" "9", 0},  {"Bytes=0-99", std::nullopt},
        {"bytes=0", std::nullopt}, {"bytes=a-b", std::nullopt}, {"bytes=0-", std::nullopt},
        {"bytes=0-18446744073709551615", std::nullopt}, {"bytes=0-99999999999999999999", std::nullopt},
        {"bytes=0-18446744073709551614", 18446744073709551615ull},
    };
    for (auto& c : cases) {
        std::string label = c.value.value_or("<none>");
        // This tests whether an offset is expected, not whether it is nonzero, so the rows that
        // expect 0 are compared here too.
        if (c.next) {
            EXPECT_EQ(next_offset_from_range(c.value), *c.next) << label;
        } else {
            try {
                next_offset_from_range(c.value);
                ADD_FAILURE() << label;
            } catch (const CommandError& e) {
                EXPECT_EQ(e.code, "cloud_upload_failed");
                // The value is dereferenced unchecked, so each row that expects an error must
                // carry a header.
                EXPECT_EQ(e.message, "unreadable Range header: " + *c.value);
            }
        }
    }
    // A 403 ends the upload with an exception, and of the 1000 body characters only the first 300
    // enter the message.
    HttpResponse rejected;
    rejected.status = 403;
    rejected.body = std::string(1000, 'x');
    try {
        read_upload_response(rejected);
        ADD_FAILURE();
    } catch (const CommandError& e) {
        EXPECT_EQ(e.message, "upload rejected with HTTP 403 Forbidden: " + std::string(300, 'x'));
    }
    // Server errors, 408 and 429 come back as a step to retry instead of an exception. If another
    // step were returned, std::get would throw and fail the test.
    for (long status : {500L, 503L, 599L, 408L, 429L}) {
        HttpResponse r;
        r.status = status;
        EXPECT_EQ(std::get<upload_step::Retry>(read_upload_response(r)).message, "HTTP " + status_text(status));
    }
}

TEST(CloudPipelineMath, JobDescriptionConversionsAndProgress) {
    // Offsets go to the nearest second, with 2.5 becoming 3 where rounding half to even would give
    // 2. Negative and NaN input gives 0, and a value too large for 64 bits stops at the maximum.
    EXPECT_EQ(offset_seconds_of(2880.0), 2880u);
    EXPECT_EQ(offset_seconds_of(2.5), 3u);
    EXPECT_EQ(offset_seconds_of(-4), 0u);
    EXPECT_EQ(offset_seconds_of(std::nan("")), 0u);
    EXPECT_EQ(offset_seconds_of(1e30), UINT64_MAX);
    // Durations round up, so 2.1 becomes 3, and the result is at least 1, even for NaN.
    EXPECT_EQ(duration_seconds_of(2.1), 3u);
    EXPECT_EQ(duration_seconds_of(0.4), 1u);
    EXPECT_EQ(duration_seconds_of(std::nan("")), 1u);
    EXPECT_EQ(duration_seconds_of(1e30), UINT64_MAX);

    const std::uint64_t mib = 1 << 20;
    // The arguments are the percentage of the current part, its size, the bytes of earlier parts
    // and the total. Here 8 of 30 MiB are sent out of 40 in all, and uploading covers the first 25
    // points of progress: 8 / 40 * 25 = 5.
    EXPECT_DOUBLE_EQ(upload_progress(8.0 * 100 / 30, 30 * mib, 0, 40 * mib), 5.0);
    EXPECT_DOUBLE_EQ(upload_progress(100, 30 * mib, 0, 40 * mib), 18.75);
    EXPECT_DOUBLE_EQ(upload_progress(80, 10 * mib, 30 * mib, 40 * mib), 23.75);
    EXPECT_DOUBLE_EQ(upload_progress(100, 10 * mib, 30 * mib, 40 * mib), 25.0);
    // A total of zero gives 0 instead of the NaN that 0 / 0 would produce.
    EXPECT_DOUBLE_EQ(upload_progress(100, 0, 0, 0), 0.0);
    // Processing goes on from 25, where uploading ends, up to 95: 25 + 50 * 0.7 = 60. Input
    // outside 0 to 100 is clamped first.
    EXPECT_DOUBLE_EQ(processing_progress(50), 60.0);
    EXPECT_DOUBLE_EQ(processing_progress(140), 95.0);
    EXPECT_DOUBLE_EQ(processing_progress(-3), 25.0);

    CloudTimings t;
    using std::chrono::milliseconds;
    // The slower polling begins at exactly two minutes; one millisecond earlier the short wait
    // still applies.
    EXPECT_EQ(poll_wait(t, milliseconds(119'999)), milliseconds(3000));
    EXPECT_EQ(poll_wait(t, milliseconds(120'000)), milliseconds(8000));
}

TEST(CloudAudioPrep, SplitWindowsTable) {
    struct Case {
        double duration;
        std::vector<std::pair<double, double>> windows;
    };
    // By default a window is 3000 seconds long and starts 2880 after the one before, so neighbours
    // share 120 seconds. Audio of up to 3000 seconds is not split. Two windows reach 2880 + 3000 =
    // 5880, so 5880.5 needs a third, from 5760 with the remaining 120.5 seconds.
    std::vector<Case> cases = {
        {3000.0, {}},
        {3000.5, {{0, 3000}, {2880, 120.5}}},
        {5880, {{0, 3000}, {2880, 3000}}},
        {5880.5, {{0, 3000}, {2880, 3000}, {5760, 120.5}}},
        {10000, {{0, 3000}, {2880, 3000}, {5760, 3000}, {8640, 1360}}},
        {std::nan(""), {}},
        {-1, {}},
    };
    for (auto& c : cases) {
        auto w = split_windows(c.duration);
        // This must stop the test on a mismatch, since the loop indexes both lists by the size of
        // one.
        ASSERT_EQ(w.size(), c.windows.size()) << c.duration;
        for (std::size_t i = 0; i < w.size(); ++i) {
            EXPECT_DOUBLE_EQ(w[i].start, c.windows[i].first) << c.duration;
            EXPECT_DOUBLE_EQ(w[i].length, c.windows[i].second) << c.duration;
        }
    }
    // Infinity is refused with an error, unlike NaN and negative lengths, which give no windows.
    EXPECT_THROW(split_windows(INFINITY), Error);
    // other lengths cut the same way; lengths whose parts would leave gaps or never advance are refused
    auto short_cut = split_windows(40, {30, 24});
    // With windows of 30 seconds every 24, the second starts at 24 and keeps the remaining 40 - 24
    // = 16.
    ASSERT_EQ(short_cut.size(), 2u);
    EXPECT_DOUBLE_EQ(short_cut[1].start, 24);
    EXPECT_DOUBLE_EQ(short_cut[1].length, 16);
    EXPECT_THROW(split_windows(40, {30, 0}), Error);
    EXPECT_THROW(split_windows(40, {30, 31}), Error);

    // Surrounding white space is trimmed before the cut, so it takes up none of the 500
    // characters.
    std::string long_text = "\n\n  " + std::string(2000, 'e') + "  ";
    EXPECT_EQ(ffmpeg_error_text(long_text), std::string(500, 'e'));
    // Text that is not valid UTF-8 gives an empty result, whether from a stray byte or, as below,
    // a lead byte without its continuation.
    EXPECT_EQ(ffmpeg_error_text("bad \xff byte"), "");
    EXPECT_EQ(ffmpeg_error_text(" " + std::string(600, '\xc3') ), "");
    std::string accents;
    for (int i = 0; i < 600; ++i) accents += "é";
    EXPECT_EQ(ffmpeg_error_text(accents), accents.substr(0, 1000));  // 500 characters, 1000 bytes
    std::string uuid = new_uuid_v4();
    EXPECT_EQ(uuid.size(), 36u);
    // Position 14 follows the groups of 8 and 4 digits and their two dashes; it holds the version
    // digit.
    EXPECT_EQ(uuid[14], '4');
}

TEST(CloudTranscribe, LanguageOptionsAndAuditLine) {
    using cmd::cloud_language;
    // Case and surrounding white space are ignored, but the region is needed: a bare `es` falls
    // under the default below.
    for (std::string es : {"es-es", "ES-ES", "  Es-eS\t", "\nes-ES "}) EXPECT_EQ(cloud_language(es), "es-ES") << es;
    for (std::optional<std::string> other : {std::optional<std::string>("es"), std::optional<std::string>("en-US"),
                                             std::optional<std::string>(""), std::optional<std::string>()})
        EXPECT_EQ(cloud_language(other), "es-US");

    // Null counts as absent for the optional members and unknown members are ignored. A missing
    // path, or a member of the wrong type, is refused.
    auto o = cmd::decode_transcribe_options(json{{"path", "/a"}, {"lang", nullptr}, {"diarize", nullptr}, {"x", 1}});
    EXPECT_EQ(o.path, "/a");
    EXPECT_FALSE(o.lang);
    EXPECT_FALSE(o.diarize);
    EXPECT_THROW(cmd::decode_transcribe_options(json{{"lang", "es"}}), DecodeError);
    EXPECT_THROW(cmd::decode_transcribe_options(json{{"path", 5}}), DecodeError);
    EXPECT_THROW(cmd::decode_transcribe_options(json{{"path", "/a"}, {"diarize", "yes"}}), DecodeError);

    AuditRecord r;
    r.job_id = "job-1";
    // The byte \xff is not valid UTF-8. The audit line must still be valid JSON, so the expected
    // text has the replacement character in its place.
    r.file = "vista \xff.wav";
    r.size_bytes = 10;
    r.duration_seconds = 3;
    r.language = "es-ES";
    r.diarize = true;
    r.outcome = "failed";
    r.error_code = "cloud_upload_failed";
    EXPECT_EQ(audit_line(r, "2026-03-05T14:07:31+01:00"),
              R"({"at":"2026-03-05T14:07:31+01:00","job_id":"job-1","file":"vista �.wav","size_bytes":10,)"
              R"("duration_seconds":3,"language":"es-ES","diarize":true,"outcome":"failed","remote_deleted":false,)"
              R"("error_code":"cloud_upload_failed"})");
    // The zone is state of the whole process, and tzset makes the C library take up the changed
    // variable before the next conversion.
    setenv("TZ", "UTC", 1);
    tzset();
    EXPECT_EQ(rfc3339_local(0), "1970-01-01T00:00:00+00:00");
    setenv("TZ", "America/St_Johns", 1);  // -03:30 in January
    tzset();
    // Time 0 falls on the previous day here, and the offset is both negative and not a whole hour,
    // so sign, hours and minutes are checked separately.
    EXPECT_EQ(rfc3339_local(0), "1969-12-31T20:30:00-03:30");
    setenv("TZ", "Asia/Kolkata", 1);
    tzset();
    EXPECT_EQ(rfc3339_local(0), "1970-01-01T05:30:00+05:30");
    // Later tests in this process would otherwise run in the last zone set above.
    unsetenv("TZ");
    tzset();
}
