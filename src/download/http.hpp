#pragma once
// The HTTP client pieces that media acquisition shares: libcurl set up for http and https only,
// redirects that never leave https for plain http, status errors worded with the standard reason
// phrase, and a small fetch of a text body (release answers, checksum lists).
#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace lexora::download {

// curl_global_init, once per process.
void ensure_curl();

// The standard reason phrase of a status ("Not Found"), "" for an unknown code.
std::string status_reason(long code);
// "HTTP status client error (404 Not Found) for url (URL)" / "HTTP status server error (...)".
std::string status_error_text(long code, const std::string& url);

// The lower-case scheme of an absolute URL, or nothing when it does not parse.
std::optional<std::string> url_scheme(const std::string& url);
// Throws lexora::Error unless the URL is an absolute http or https address.
void require_http_url(const std::string& url);
// Whether a redirect from `from` to `to` is allowed: both http(s), and never https -> http.
bool redirect_allowed(const std::string& from, const std::string& to);

// Shared by a running transfer and whoever may cancel it: a flag plus the waker of the transfer's
// wait, so a cancellation takes effect at once instead of at the next network activity.
class CancelState {
public:
    void cancel();
    bool cancelled() const { return flag_.load(); }
    // The transfer publishes its multi handle while it waits on it (nullptr when done).
    void attach(CURLM* multi);

private:
    std::atomic<bool> flag_{false};
    std::mutex mutex_;
    CURLM* multi_ = nullptr;
};

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using EasyHandle = std::unique_ptr<CURL, EasyDeleter>;

// An easy handle limited to http and https (also for redirects, at most 10 of them), following
// redirects, without a time-out or other headers.
EasyHandle make_easy(const std::string& url);

// Installs a header callback that refuses a redirect from https to plain http: the transfer then
// fails and `refused_redirect()` names the hop. Also records the final status line and length.
class ResponseWatch {
public:
    void install(CURL* easy);
    // Set when a redirect was refused: the error message to report.
    const std::optional<std::string>& refused_redirect() const { return refused_; }
    bool final_headers_seen() const { return final_; }
    long status() const { return status_; }
    // Called after the final response's headers (status below 300, or a 3xx that is not followed).
    // Return false to abort the transfer.
    std::function<bool(long status)> on_final_headers;
    std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();

private:
    static size_t header_cb(char* data, size_t size, size_t n, void* self);
    CURL* easy_ = nullptr;
    std::optional<std::string> refused_;
    std::string location_;  // the Location header of the current header block
    bool final_ = false;
    long status_ = 0;
};

// Drives one easy handle on a multi handle until it ends, is cancelled or stalls longer than
// `stall_timeout`; `wait_slice` bounds each wait so the flag is also looked at without a wake-up.
enum class DriveResult { Done, Cancelled, Stalled };
struct DriveOutcome {
    DriveResult result = DriveResult::Done;
    CURLcode code = CURLE_OK;
};
DriveOutcome drive(CURL* easy, const std::shared_ptr<CancelState>& cancel, const ResponseWatch& watch,
                   std::chrono::milliseconds stall_timeout, std::chrono::milliseconds wait_slice);

struct FetchOptions {
    std::optional<std::string> user_agent;
    std::size_t max_bytes = 4 << 20;  // a larger body is an error
    std::shared_ptr<CancelState> cancel;  // optional
    std::chrono::milliseconds stall_timeout{std::chrono::minutes(5)};
    std::chrono::milliseconds wait_slice{1000};
};

// GET of a small text body. Throws lexora::Error: transport failures ("error sending request for
// url (URL)" with curl's text as the cause), status 400-599 (status_error_text), "Download cancelled".
std::string fetch_text(const std::string& url, const FetchOptions& options);

}  // namespace lexora::download
