/*
 * Runs one cloud transcription from media file to transcript, as a single blocking sequence. The
 * audio is prepared, measured and cut, a job is created for the parts, they are uploaded, and the
 * job is started, polled and its result downloaded. The order matters: sizes and offsets must be
 * known before the job is created, and each upload needs the address that creation returned.
 * Failures leave as CommandError with a code, while cancellation is an ordinary return value. The
 * caller's CloudJobInfo is filled along the way, so it stays useful after an early end.
 */
#include "src/cloud/pipeline.hpp"

#include <cmath>
#include <limits>
#include <thread>

#include "src/cloud/audio_prep.hpp"
#include "src/cloud/upload.hpp"
#include "src/errors.hpp"
#include "src/logging.hpp"
#include "src/tools.hpp"

namespace lexora::cloud {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kTarget = "lexora::cloud";

// The text of an error report with its causes, joined by ": ".
std::string chain_text(const Error& e) {
    std::string out = e.message();
    for (auto& cause : e.causes()) out += ": " + cause;
    return out;
}

// Runs a blocking step; its own errors become invalid_audio, anything unexpected the
// internal_error "<what> failed: ..." of a job that did not run to its end.
template <class Fn>
auto blocking_step(const char* what, Fn&& fn) -> decltype(fn()) {
    // CommandError comes first so that a code chosen inside the step passes through unchanged; the
    // later handlers assign a code to whatever has none.
    try {
        return fn();
    } catch (const CommandError&) {
        throw;
    } catch (const Error& e) {
        throw CommandError("invalid_audio", chain_text(e));
    } catch (const std::exception& e) {
        throw internal_command_error(Error(std::string(what) + " failed: " + e.what()));
    }
}

shell::ordered_json fingerprint_body(const CloudCredentials& c) {
    shell::ordered_json body;
    body["fingerprint"] = c.fingerprint;
    return body;
}

json post(const CloudClient& client, const std::string& path, const shell::ordered_json& body) {
    HttpRequest request = cloud_request(client, "POST", path);
    // HttpRequest only borrows its body, so the text must live in this frame until the request has
    // been sent.
    std::string storage;
    set_json_body(request, storage, body);
    return send_cloud_request(client, request);
}

template <class T, class Reader>
T read_reply(const json& value, Reader reader) {
    // A reply of the wrong shape becomes internal_error, which the polling loop does not retry.
    try {
        return reader(value);
    } catch (const WireError& e) {
        throw CommandError("internal_error", std::string("unexpected server response: ") + e.what());
    }
}

}  // namespace

std::uint64_t offset_seconds_of(double start) {
    // NaN and negative starts count as 0; otherwise 2.5 becomes 3.
    if (std::isnan(start) || start <= 0) return 0;
    double r = std::round(start);  // halves away from zero
    // The literal is 2^64, the first double beyond the range. Converting such a value to an
    // integer is undefined, so it is capped first.
    if (r >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(r);
}

std::uint64_t duration_seconds_of(double seconds) {
    // The result is at least 1, also for NaN and zero; a started second counts in full, so 61.2
    // becomes 62.
    if (std::isnan(seconds)) return 1;
    double r = std::ceil(std::max(1.0, seconds));
    if (r >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(r);
}

// Uploading fills the range from 0 to 25, weighted by bytes. At 50 percent of a 40-byte part, with
// 60 bytes done before and 100 in total, this gives (20 + 60) / 100 * 25 = 20. A total of 0 is
// replaced by 1 to avoid dividing by zero.
double upload_progress(double q, std::uint64_t part_size, std::uint64_t before, std::uint64_t total) {
    double t = total == 0 ? 1.0 : static_cast<double>(total);
    return (q * static_cast<double>(part_size) / 100.0 + static_cast<double>(before)) / t * 25.0;
}

// Maps the service's 0 to 100 onto 25 to 95, following on from the upload: 50 gives 60. Values
// outside are clamped. NaN ends as 25, because std::max returns its first argument when the
// comparison is false.
double processing_progress(double p) { return 25.0 + std::min(100.0, std::max(0.0, p)) * 70.0 / 100.0; }

std::chrono::milliseconds poll_wait(const CloudTimings& timings, std::chrono::milliseconds since_start) {
    // Whole seconds since the start decide, as the service's schedule counts them.
    auto whole = std::chrono::duration_cast<std::chrono::seconds>(since_start);
    auto window = std::chrono::duration_cast<std::chrono::seconds>(timings.poll_fast_window);
    // A window below one second would truncate to 0 and never be fast, so it is compared in
    // milliseconds. With a window of 60 s, 59.9 s counts as 59 and still gets poll_fast, while
    // 60.0 s gets poll_slow.
    if (timings.poll_fast_window < std::chrono::seconds(1)) return since_start < timings.poll_fast_window ? timings.poll_fast : timings.poll_slow;
    return whole < window ? timings.poll_fast : timings.poll_slow;
}

// Cancellation is looked at by the helpers during preparation, splitting and upload, and by the
// polling loop itself. Each early return or exception destroys the prepared files still held here,
// which deletes them.
RunResult run_cloud_transcription(const CloudClient& client, const CloudCredentials& credentials, const CloudJobParams& params,
                                  const std::atomic<bool>& cancel, TranscribeReporter& reporter, CloudJobInfo& info) {
    const auto cancel_poll = client.timings.ffmpeg_cancel_poll;
    // 1-2
    reporter.stage("reading_audio");
    std::optional<fs::path> ffmpeg = find_own_ffmpeg_first(executable_folder());
    if (!ffmpeg) throw CommandError("internal_error", "ffmpeg not found");

    // 3: prepare
    fs::path work_dir;
    // Handled apart from blocking_step, since a missing work folder is no fault of the audio and
    // must not be reported as invalid_audio.
    try {
        work_dir = day_temp_dir();
    } catch (const Error& e) {
        throw CommandError("internal_error", chain_text(e));
    }
    PrepareResult prepared = blocking_step("audio preparation task", [&] {
        return prepare_upload_audio(*ffmpeg, params.path, work_dir, cancel, cancel_poll);
    });
    if (std::holds_alternative<Cancelled>(prepared)) return RunCancelled{};
    PreparedAudio audio = std::move(std::get<PreparedAudio>(prepared));

    // 4: measure
    double duration = blocking_step("duration probe", [&] { return probe_duration(*ffmpeg, audio.path()); });

    // 5: split (the parts own the files from here on)
    SplitResult split = blocking_step("audio split task", [&] {
        // The file moves into the splitter, so audio is empty afterwards; that is why its duration
        // is measured before this step.
        return split_audio_into_parts(*ffmpeg, std::move(audio), duration, work_dir, cancel, cancel_poll, params.part_lengths);
    });
    if (std::holds_alternative<Cancelled>(split)) return RunCancelled{};
    std::vector<AudioPart> parts = std::move(std::get<std::vector<AudioPart>>(split));

    // 6: describe the parts
    shell::ordered_json job_parts = shell::ordered_json::array();
    std::vector<std::uint64_t> sizes;
    std::uint64_t total = 0;
    // The sizes are kept because the upload loop weighs its progress with the same numbers that
    // are announced to the service.
    for (AudioPart& part : parts) {
        std::error_code ec;
        std::uint64_t size = fs::file_size(part.audio.path(), ec);
        if (ec) throw CommandError("internal_error", ec.message());
        // Measured from the part itself, since a stream copy need not cut at exactly the requested
        // length.
        double part_duration = blocking_step("duration probe", [&] { return probe_duration(*ffmpeg, part.audio.path()); });
        shell::ordered_json jp;
        jp["size_bytes"] = size;
        jp["offset_seconds"] = offset_seconds_of(part.start_seconds);
        jp["duration_seconds"] = duration_seconds_of(part_duration);
        job_parts.push_back(std::move(jp));
        sizes.push_back(size);
        total += size;
    }

    // 7
    info.size_bytes = total;
    // Taken from the whole audio, not summed over parts, because parts overlap: 0 to 3000 and 2880
    // to 4000 would add up to 4120 seconds instead of 4000.
    info.duration_seconds = duration_seconds_of(duration);

    // 8: create the job
    shell::ordered_json create;
    // Without an account key the field is left out altogether, not sent as null.
    if (credentials.key) create["key"] = *credentials.key;
    create["fingerprint"] = credentials.fingerprint;
    create["parts"] = std::move(job_parts);
    create["language"] = params.language;
    create["diarize"] = params.diarize;
    // The first part's type stands for all of them; front() requires at least one part.
    create["content_type"] = parts.front().audio.content_type();
    json created_value = post(client, "/cloud/jobs", create);
    // 9: the job id first, so that the caller deletes the job whatever comes next
    if (created_value.is_object()) {
        // Looked up without conditions on the rest of the reply, because the full reader below can
        // throw and the id would then be lost to the caller.
        auto it = created_value.find("job_id");
        if (it != created_value.end() && it->is_string()) info.job_id = it->get<std::string>();
    }
    CreatedJob created = read_reply<CreatedJob>(created_value, [](const json& v) { return read_created_job(v); });
    info.job_id = created.job_id;
    // The upload loop uses one index for both lists, so their lengths must match.
    if (created.upload_urls.size() != parts.size())
        throw CommandError("internal_error", "server returned " + std::to_string(created.upload_urls.size()) +
                                                 " upload sessions for " + std::to_string(parts.size()) + " parts");
    // All addresses are checked before the first byte of audio is sent.
    for (auto& url : created.upload_urls)
        if (!is_allowed_service_url(url))
            throw CommandError("internal_error", "server returned an upload address that is not https: " + url);

    // 10: upload the parts, one after another
    std::uint64_t before = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::uint64_t size = sizes[i];
        // Called only while upload_part runs, so before still holds the bytes of the finished
        // parts; it grows after the part succeeds.
        auto on_progress = [&](double q) { reporter.progress(upload_progress(q, size, before, total)); };
        UploadOutcome outcome = upload_part(client, created.upload_urls[i], parts[i].audio.path(), cancel, on_progress);
        if (outcome == UploadOutcome::Cancelled) return RunCancelled{};
        before += size;
    }
    // 11: the files are not needed any more
    parts.clear();

    // 12: start
    post(client, "/cloud/jobs/" + created.job_id + "/start", fingerprint_body(credentials));

    // 13-14: poll
    reporter.stage("transcribing");
    const auto started = Clock::now();
    // Counts failures in a row. A poll that succeeds sets it back to 0, so scattered failures do
    // not add up.
    int failures = 0;
    Completed completed;
    while (true) {
        if (cancel.load()) return RunCancelled{};
        auto since = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        std::this_thread::sleep_for(poll_wait(client.timings, since));
        // Checked again because the flag may have been set during the sleep, which is not
        // interrupted; cancelling can thus take up to one wait to be noticed.
        if (cancel.load()) return RunCancelled{};
        JobView view;
        try {
            json value = post(client, "/cloud/jobs/" + created.job_id + "/status", fingerprint_body(credentials));
            view = read_reply<JobView>(value, [](const json& v) { return read_job_view(v); });
        } catch (const CommandError& e) {
            bool transient = e.code == "cloud_unavailable" || e.code == "cloud_rate_limit" || e.code == "cloud_network";
            // kMaxConsecutivePollFailures failures in a row are tolerated and the next one is
            // thrown. Any other code ends the job at once.
            if (!transient || failures >= kMaxConsecutivePollFailures) throw;
            ++failures;
            LOG_WARN(kTarget, "cloud status poll failed ({}); retrying", e.text());
            // Goes back through the cancel check and the usual wait, so a retry does not hit the
            // service immediately.
            continue;
        }
        failures = 0;
        if (auto* p = std::get_if<Processing>(&view)) {
            // A view without a progress value leaves the last reported figure standing.
            if (p->progress) reporter.progress(processing_progress(*p->progress));
        } else if (auto* f = std::get_if<Failed>(&view)) {
            throw provider_error(f->code);
        } else if (auto* c = std::get_if<Completed>(&view)) {
            completed = *c;
            break;
        }
    }

    // 15
    info.duration_seconds = completed.duration_seconds;
    reporter.stage("finishing");

    // 16: download the transcript
    if (!is_allowed_service_url(completed.download_url))
        throw CommandError("internal_error", "server returned a download address that is not https: " + completed.download_url);
    // A plain request without added headers: the address from the server is complete in itself. It
    // has a time limit of its own and may follow redirects.
    HttpRequest download;
    download.method = "GET";
    download.url = completed.download_url;
    download.timeout = client.timings.download_timeout;
    download.follow_redirects = true;
    HttpResponse reply;
    try {
        reply = client.http->send(download);
    } catch (const HttpTransportError& e) {
        throw CommandError("cloud_network", e.what());
    }
    // send() returns error statuses as normal replies, so they are sorted out here: 404 means the
    // result is gone, anything else outside 200 to 299 that the service is unavailable.
    if (reply.status < 200 || reply.status > 299)
        throw CommandError(reply.status == 404 ? "cloud_result_expired" : "cloud_unavailable",
                           "download failed with HTTP " + status_text(reply.status));
    // The whole file is parsed before the first segment is reported, so an unreadable transcript
    // yields no partial output.
    TranscriptFile transcript;
    try {
        transcript = read_transcript_file(reply.body);
    } catch (const WireError& e) {
        throw CommandError("internal_error", std::string("unreadable transcript: ") + e.what());
    }

    // 17
    for (const Segment& s : transcript.segments) reporter.segment(s);
    reporter.progress(100.0);
    return transcript;
}

}  // namespace lexora::cloud
