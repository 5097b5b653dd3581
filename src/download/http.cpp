/*
 * Sets up and runs single libcurl GET transfers that can be cancelled from another thread, give up
 * after a silence and refuse redirects from https to http. fetch_text shows the needed order:
 * check the address, make_easy, install the ResponseWatch, set the body callback, then drive.
 * During drive, the header and body callbacks stamp last_activity, which the loop compares with
 * the stall limit, and they end a transfer early by returning 0. Because curl reports such an
 * abort as a write error, the real reason is kept in the watch or the sink and must be read first.
 */
#include "src/download/http.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <strings.h>

#include "src/errors.hpp"

#include "shell/http_status.hpp"

namespace lexora::download {

void ensure_curl() {
    // Concurrent first callers wait here until the one initialisation has finished, so none goes
    // on with a half-initialised library.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string status_reason(long code) { return std::string(shell::http_reason_phrase(code).value_or("")); }

std::string status_error_text(long code, const std::string& url) {
    std::string status = std::to_string(code);
    // A code without a reason phrase is shown as the bare number, with no trailing space.
    if (auto reason = status_reason(code); !reason.empty()) status += " " + reason;
    const char* kind = code < 500 ? "client" : "server";
    return "HTTP status " + std::string(kind) + " error (" + status + ") for url (" + url + ")";
}

std::optional<std::string> url_scheme(const std::string& url) {
    CURLU* h = curl_url();
    if (!h) return std::nullopt;
    std::optional<std::string> out;
    // With flags 0 curl refuses text that has no scheme, so "example.com/a" gives nothing instead
    // of a guessed http.
    if (curl_url_set(h, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char* scheme = nullptr;
        if (curl_url_get(h, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK && scheme) {
            std::string s(scheme);
            std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
            out = s;
        }
        // The string was allocated by libcurl and must go back to it; after a failed get it is
        // still null, which curl_free accepts.
        curl_free(scheme);
    }
    curl_url_cleanup(h);
    return out;
}

void require_http_url(const std::string& url) {
    auto scheme = url_scheme(url);
    if (!scheme || (*scheme != "http" && *scheme != "https"))
        throw Error("Only http and https addresses can be downloaded: " + url);
}

bool redirect_allowed(const std::string& from, const std::string& to) {
    auto a = url_scheme(from), b = url_scheme(to);
    if (!b || (*b != "http" && *b != "https")) return false;
    // http to http and http to https pass; only the step down from https is refused.
    return !(a && *a == "https" && *b == "http");
}

void CancelState::cancel() {
    // The flag is set before the lock is taken. If no multi handle is attached yet there is
    // nothing to wake, but drive attaches first and tests the flag afterwards, so the cancellation
    // is still seen.
    flag_.store(true);
    std::lock_guard lock(mutex_);
    if (multi_) curl_multi_wakeup(multi_);
}

void CancelState::attach(CURLM* multi) {
    // Sharing the mutex with cancel() means that once attach(nullptr) returns, no wake-up can
    // still be using the old handle, and drive may free it.
    std::lock_guard lock(mutex_);
    multi_ = multi;
}

EasyHandle make_easy(const std::string& url) {
    ensure_curl();
    EasyHandle easy(curl_easy_init());
    if (!easy) throw Error("error building the HTTP client").caused_by("curl_easy_init failed");
    CURL* c = easy.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
    // Keeps libcurl from using signals, which act on the whole process and would disturb other
    // threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    return easy;
}

void ResponseWatch::install(CURL* easy) {
    easy_ = easy;
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &ResponseWatch::header_cb);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
}

size_t ResponseWatch::header_cb(char* data, size_t size, size_t n, void* userdata) {
    auto* self = static_cast<ResponseWatch*>(userdata);
    std::size_t len = size * n;
    self->last_activity = std::chrono::steady_clock::now();
    std::string_view line(data, len);
    // A status line opens a new header block, so a Location from an earlier hop cannot be mistaken
    // for one of this response.
    if (line.starts_with("HTTP/")) self->location_.clear();
    if (line.size() > 9 && strncasecmp(line.data(), "location:", 9) == 0) {
        std::string_view value = line.substr(9);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) value.remove_suffix(1);
        self->location_ = value;
    }
    if (line != "\r\n" && line != "\n") return len;  // the rest is decided at the end of a header block
    long status = 0;
    curl_easy_getinfo(self->easy_, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200) return len;  // an interim response
    if (status >= 300 && status < 400) {
        char* resolved = nullptr;
        curl_easy_getinfo(self->easy_, CURLINFO_REDIRECT_URL, &resolved);
        // curl resolves only the schemes it may follow; the raw header names any other.
        std::string location = resolved ? std::string(resolved) : self->location_;
        // A 3xx without a location, such as a 304, falls through and counts as the final response.
        if (!location.empty()) {
            char* current = nullptr;
            curl_easy_getinfo(self->easy_, CURLINFO_EFFECTIVE_URL, &current);
            std::string from = current ? current : "";
            if (!redirect_allowed(from, location)) {
                self->refused_ = "Refused the redirect from " + from + " to " + location +
                                 ": only http and https are followed, and never from https to http";
                // Accepting fewer bytes than offered makes curl abort, so the refused address is
                // never requested.
                return 0;
            }
            return len;  // curl follows it
        }
    }
    self->final_ = true;
    self->status_ = status;
    if (self->on_final_headers && !self->on_final_headers(status)) return 0;
    return len;
}

DriveOutcome drive(CURL* easy, const std::shared_ptr<CancelState>& cancel, const ResponseWatch& watch,
                   std::chrono::milliseconds stall_timeout, std::chrono::milliseconds wait_slice) {
    CURLM* multi = curl_multi_init();
    if (!multi) throw Error("error building the HTTP client").caused_by("curl_multi_init failed");
    // The easy handle is only borrowed: it is detached again below and stays with the caller, who
    // can still query it.
    curl_multi_add_handle(multi, easy);
    if (cancel) cancel->attach(multi);
    DriveOutcome outcome;
    while (true) {
        if (cancel && cancel->cancelled()) {
            outcome.result = DriveResult::Cancelled;
            break;
        }
        int running = 0;
        CURLMcode mc = curl_multi_perform(multi, &running);
        if (mc != CURLM_OK) {
            // The result stays Done here, so Done means "ended", not "succeeded"; callers must
            // also look at the code.
            outcome.code = CURLE_RECV_ERROR;
            break;
        }
        // Tested before the second look at the flag, so a transfer that has just ended keeps its
        // own result even if a cancellation arrives in the same round.
        if (running == 0) {
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi, &left))
                if (msg->msg == CURLMSG_DONE) outcome.code = msg->data.result;
            break;
        }
        if (cancel && cancel->cancelled()) {
            outcome.result = DriveResult::Cancelled;
            break;
        }
        // The clock starts when the watch is constructed, so a connection that never answers also
        // counts as stalled. Being checked once per round, the limit can be overrun by about one
        // wait_slice.
        if (std::chrono::steady_clock::now() - watch.last_activity > stall_timeout) {
            outcome.result = DriveResult::Stalled;
            break;
        }
        curl_multi_poll(multi, nullptr, 0, static_cast<int>(wait_slice.count()), nullptr);
    }
    // Must come before the cleanup, or a late cancel() would wake a freed multi handle.
    if (cancel) cancel->attach(nullptr);
    curl_multi_remove_handle(multi, easy);
    curl_multi_cleanup(multi);
    return outcome;
}

namespace {

struct TextSink {
    std::string body;
    std::size_t max_bytes;
    bool too_large = false;
    ResponseWatch* watch;
};

size_t text_write(char* data, size_t size, size_t n, void* userdata) {
    auto* sink = static_cast<TextSink*>(userdata);
    std::size_t len = size * n;
    sink->watch->last_activity = std::chrono::steady_clock::now();
    // A body of exactly max_bytes is accepted; the chunk that would pass the limit is dropped
    // whole, and too_large tells this abort from a network failure.
    if (sink->body.size() + len > sink->max_bytes) {
        sink->too_large = true;
        return 0;
    }
    sink->body.append(data, len);
    return len;
}

}  // namespace

std::string fetch_text(const std::string& url, const FetchOptions& options) {
    require_http_url(url);
    EasyHandle easy = make_easy(url);
    CURL* c = easy.get();
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    if (options.user_agent) curl_easy_setopt(c, CURLOPT_USERAGENT, options.user_agent->c_str());
    ResponseWatch watch;
    watch.install(c);
    // A status error is decided on the headers, so an error page's body is never read.
    watch.on_final_headers = [](long status) { return status < 400 || status > 599; };
    TextSink sink{{}, options.max_bytes, false, &watch};
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &text_write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &sink);
    auto outcome = drive(c, options.cancel, watch, options.stall_timeout, options.wait_slice);
    if (outcome.result == DriveResult::Cancelled) throw Error("Download cancelled");
    if (outcome.result == DriveResult::Stalled)
        throw Error("error sending request for url (" + url + ")").caused_by("no data received for too long");
    // From here on the specific reasons come first: a refused redirect, an error status and an
    // oversized body each leave a curl error code too, which the general message at the end would
    // report instead.
    if (watch.refused_redirect()) throw Error(*watch.refused_redirect());
    if (watch.final_headers_seen() && watch.status() >= 400 && watch.status() <= 599)
        throw Error(status_error_text(watch.status(), url));
    if (sink.too_large)
        throw Error("error decoding response body").caused_by("the answer of " + url + " is larger than " +
                                                               std::to_string(options.max_bytes) + " bytes");
    if (outcome.code != CURLE_OK)
        throw Error("error sending request for url (" + url + ")")
            .caused_by(errbuf[0] ? std::string(errbuf) : curl_easy_strerror(outcome.code));
    return sink.body;
}

}  // namespace lexora::download
