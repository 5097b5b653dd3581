/*
 * Sends one audio file through the cloud service and returns its segments. transcribe checks the
 * file, registers a cancel listener, then hands the shared cancel flag and an EventReporter to the
 * run. A job that got an id is then deleted remotely and audited, whether the run completed,
 * failed or was cancelled. Only afterwards is the listener removed and the failure thrown or the
 * result returned.
 */
#include "src/cmd/transcribe.hpp"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <memory>

#include "src/cloud/api.hpp"
#include "src/cloud/audit.hpp"
#include "src/cloud/credentials.hpp"
#include "src/cloud/pipeline.hpp"
#include "src/errors.hpp"
#include "src/logging.hpp"
#include "src/progress.hpp"

namespace lexora::cmd {

namespace fs = std::filesystem;
using namespace lexora::cloud;

namespace {

constexpr const char* kTarget = "lexora::cloud";

// Forwards the run's callbacks to the "main" target and the progress bar. Its methods swallow
// exceptions, so a failed notification cannot end the transcription.
class EventReporter : public TranscribeReporter {
public:
    explicit EventReporter(shell::App& app) : app_(app) {}
    void stage(const std::string& name) override {
        try {
            app_.emit_to("main", "transcribe_stage", json{{"stage", name}});
        } catch (...) {
        }
    }
    void progress(double percent) override {
        try {
            set_progress_bar(app_, percent);
        } catch (...) {
        }
    }
    void segment(const Segment& s) override {
        try {
            app_.emit_to("main", "new_segment", json(segment_json(s)));
        } catch (...) {
        }
    }

private:
    shell::App& app_;
};

// Swallows errors because it also runs just before transcribe reports its outcome, which a throw
// here would replace.
void clear_progress(shell::App& app) {
    try {
        set_progress_bar(app, std::nullopt);
    } catch (...) {
    }
}

// File name for the audit record: "/a/b.mp3" gives "b.mp3", "/a/b/" has an empty filename and
// takes "b" from its parent, and "/" gives "".
std::string last_component(const std::string& path) {
    fs::path p(path);
    std::string name = p.filename().string();
    if (name.empty() && p.has_parent_path() && p.has_relative_path()) name = p.parent_path().filename().string();
    if (name == "." || name == "..") return "";
    return name;
}

// Reports a CommandError as false instead of throwing, so a failed deletion is recorded in the
// audit line and does not fail the command.
bool delete_cloud_job(const CloudClient& client, const CloudCredentials& credentials, const std::string& job_id) {
    HttpRequest request = cloud_request(client, "DELETE", "/cloud/jobs/" + job_id);
    request.timeout = client.timings.delete_timeout;
    std::string storage;
    shell::ordered_json body;
    body["fingerprint"] = credentials.fingerprint;
    set_json_body(request, storage, body);
    try {
        send_cloud_request(client, request);
        return true;
    } catch (const CommandError& e) {
        LOG_WARN(kTarget, "could not delete cloud job {}: {}", job_id, e.text());
        return false;
    }
}

}  // namespace

TranscribeOptions decode_transcribe_options(const json& v) {
    require_object(v, "struct TranscribeOptions");
    TranscribeOptions o;
    o.path = decode_string(require_field(v, "path"));
    if (auto it = v.find("lang"); it != v.end() && !it->is_null()) o.lang = decode_string(*it);
    if (auto it = v.find("diarize"); it != v.end() && !it->is_null()) o.diarize = decode_bool(*it);
    return o;
}

std::string cloud_language(const std::optional<std::string>& lang) {
    if (!lang) return "es-US";
    std::string s = *lang;
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && ws(s.front())) s.erase(s.begin());
    while (!s.empty() && ws(s.back())) s.pop_back();
    // Lowers ASCII letters only, whatever the locale: " ES-es " becomes "es-es" and selects
    // "es-ES", while "es" falls back to "es-US".
    for (auto& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s == "es-es" ? "es-ES" : "es-US";
}

json transcribe(CommandContext& ctx) {
    TranscribeOptions options = ctx.arg("options", decode_transcribe_options);
    shell::App& app = ctx.app;

    // 1: the input
    struct stat st {};
    // stat follows symbolic links, so a link to a regular file is accepted. Both checks come
    // before the listener exists, so throwing here leaves nothing to unregister.
    if (::stat(options.path.c_str(), &st) != 0) throw CommandError("invalid_request", "Audio file not found: " + options.path);
    if (!S_ISREG(st.st_mode)) throw CommandError("invalid_request", "Path is not a file: " + options.path);

    // 2: listen for the user's cancel
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    // The lambda holds its own reference to the flag, which therefore lives as long as the
    // listener. The bar is cleared at once, without waiting for the run to notice the flag.
    shell::ListenerId listener = app.listen("abort_transcribe", [&app, cancel](const json&) {
        clear_progress(app);
        cancel->store(true);
    });

    // 3-5
    const auto started = std::chrono::steady_clock::now();
    CloudJobParams params;
    params.path = options.path;
    params.language = cloud_language(options.lang);
    params.diarize = options.diarize.value_or(false);

    // After the try block, an empty failure means the run returned and result holds a value; the
    // later dereferences of result depend on this.
    std::optional<CommandError> failure;
    std::optional<RunResult> result;
    try {
        CloudClient client = build_cloud_client();  // 6
        CloudCredentials credentials;
        try {
            credentials = cloud_credentials(app.paths().config);  // 7
        } catch (const Error& e) {
            throw internal_command_error(e);
        }
        // 8
        CloudJobInfo info;
        EventReporter reporter(app);
        try {
            // info is passed by reference so that a job id stored before a throw still reaches the
            // clean-up below.
            result = run_cloud_transcription(client, credentials, params, *cancel, reporter, info);
        } catch (const CommandError& e) {
            failure = e;
        } catch (const std::exception& e) {
            failure = CommandError("internal_error", e.what());
        }
        // 9: remote deletion and audit line, only for a job the service created
        if (info.job_id) {
            // Deletion comes before the audit line because the record states whether it succeeded.
            bool deleted = delete_cloud_job(client, credentials, *info.job_id);
            AuditRecord record;
            record.job_id = *info.job_id;
            record.file = last_component(options.path);
            record.size_bytes = info.size_bytes;
            record.duration_seconds = info.duration_seconds;
            record.language = params.language;
            record.diarize = params.diarize;
            record.remote_deleted = deleted;
            if (failure) {
                record.outcome = "failed";
                record.error_code = failure->code;
            } else {
                record.outcome = std::holds_alternative<RunCancelled>(*result) ? "cancelled" : "completed";
            }
            append_audit_record(app, record);
        }
    } catch (const CommandError& e) {
        failure = e;
    }

    // 11
    app.unlisten(listener);
    clear_progress(app);

    // 12
    if (failure) throw *failure;
    auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started).count();
    json segments = json::array();
    // A cancelled run is no error: get_if yields null and the command returns an empty segments
    // array.
    if (auto* transcript = std::get_if<TranscriptFile>(&*result))
        for (auto& s : transcript->segments) segments.push_back(json(segment_json(s)));
    return json{{"processing_time_sec", static_cast<std::uint64_t>(elapsed)}, {"segments", std::move(segments)}};
}

json cloud_audit_path(CommandContext& ctx) {
    try {
        return audit_log_path(ctx.app).string();
    } catch (const Error& e) {
        throw internal_command_error(e);
    }
}

}  // namespace lexora::cmd
