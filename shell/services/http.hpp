#pragma once
// The HTTP client behind the "http" service, usable without a page (tests, benchmarks).
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/json.hpp"

namespace shell::services {

struct HttpRequestConfig {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;  // in the page's order
    std::optional<std::string> body;
    std::optional<long> connect_timeout_ms;
    long max_redirections = 10;  // 0: redirects are answered, not followed
};

// Reads {method, url, headers, data, connectTimeout, maxRedirections} (the page's clientConfig).
// Throws std::invalid_argument with a clear text.
HttpRequestConfig parse_request_config(const json& client_config);

// The status text of a code ("OK", "Not Found"); "" when unknown. HTTP/2 carries none, so
// the text always comes from this table.
std::string status_text(long status);

// Redirects are followed here rather than by libcurl, which would send every header the page set
// (an API key among them) to whatever address the server names.
//
// Whether two absolute addresses share scheme, host and port (default ports filled in); an
// address that does not parse shares nothing.
bool same_origin(const std::string& a, const std::string& b);
// Why a redirect from `from` to `to` is not followed ("" when it is): never from https to http.
std::string redirect_refusal(const std::string& from, const std::string& to);
// The headers a redirected request keeps: to another origin, the credentials (Authorization and
// X-API-Key) are left behind.
std::vector<std::pair<std::string, std::string>> redirected_headers(
    const std::vector<std::pair<std::string, std::string>>& headers, bool same_origin);

// One request: performed on a thread of its own by start(); the body is buffered as it comes.
class HttpTransfer {
public:
    explicit HttpTransfer(HttpRequestConfig config) : config_(std::move(config)) {}

    struct Head {
        long status = 0;
        std::string status_text;
        std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
        std::string url;                                           // after redirects
    };
    struct Chunk {
        std::string data;
        bool done = false;
    };

    // Waits for the final response's head; throws std::runtime_error with the failure text.
    Head wait_head();
    // Waits for body bytes: everything buffered so far (up to max_bytes), or done at the end.
    // Throws std::runtime_error when the transfer failed or the body was cancelled.
    Chunk read(std::size_t max_bytes = 1 << 20);
    void cancel();  // aborts the request or the body; waiting calls answer "Request cancelled"

    // Buffered body bytes above which the transfer pauses until the page reads.
    static constexpr std::size_t kMaxBuffered = 8 << 20;

private:
    void run();
    static std::size_t on_header(char* data, std::size_t size, std::size_t n, void* self);
    static std::size_t on_body(char* data, std::size_t size, std::size_t n, void* self);
    static int on_progress(void* self, std::int64_t, std::int64_t, std::int64_t, std::int64_t);

    HttpRequestConfig config_;
    std::mutex mutex_;
    std::condition_variable cv_;
    bool started_ = false, head_ready_ = false, finished_ = false, cancelled_ = false;
    std::string error_;
    Head head_;
    Head block_;                 // the response head being received
    bool block_has_location_ = false;
    bool redirected_ = false;    // the response being received is a redirect that will be followed
    std::string buffer_;
    void* handle_ = nullptr;  // the libcurl handle while the transfer runs
    friend void start_transfer(const std::shared_ptr<HttpTransfer>&);
};

// Starts the transfer on its own thread (keeps it alive until the thread ends).
void start_transfer(const std::shared_ptr<HttpTransfer>& transfer);

}  // namespace shell::services
