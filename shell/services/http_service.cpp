// Service "http": the pages' HTTP client (libcurl), used by the language-model clients.
//   fetch {clientConfig: {method, url, headers: [[name, value]...] | {name: value},
//          data?: base64 | [bytes], connectTimeout?: ms, maxRedirections?: n}} → request rid
//   fetch_send {rid} → {status, statusText, headers: [[name, value]...], url, rid: body rid}
//          answered as soon as the final response's head has arrived
//   fetch_read_body {rid: body rid} → {data: base64, done}: the bytes that arrived since the
//          last call (waits for at least one byte, or the end); {data: "", done: true} at the end
//   fetch_cancel {rid: request rid} → null: aborts the request (also while its body streams)
//   fetch_cancel_body {rid: body rid} → null: aborts the body and frees it
// Headers go out as the page set them, in its order; an empty Origin or Referer is left out.
// TLS peers are verified against the system's certificate store; proxies come from the
// environment (http_proxy, https_proxy, no_proxy); redirects (301, 302, 303, 307, 308) are
// followed up to maxRedirections (default 10) over http and https only, never from https to http,
// and without Authorization or X-API-Key when they lead to another origin. The address must match
// the HTTP scope (checked before fetch runs).
#include <curl/curl.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

#include "shell/services/http.hpp"
#include "shell/services/register.hpp"
#include "shell/services/service.hpp"

#include "shell/http_status.hpp"

namespace shell::services {

namespace {

// Runs HTTP requests for pages on background threads and hands the answers back piece by piece. A
// configuration is checked and stored as a transfer first; sending it starts a detached thread
// that performs one libcurl request per redirect hop. libcurl's callbacks on that thread fill the
// head and a bounded body buffer, while the service calls wait on the same mutex and condition
// variable to take them out. Cancelling sets a flag that both sides look at. The calls build on
// one another: the request rid from the first is needed to send, and sending gives the body rid
// for reading.
std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

std::string trim(const std::string& s) {
    std::size_t b = s.find_first_not_of(" \t\r\n"), e = s.find_last_not_of(" \t\r\n");
    // Text of nothing but blanks gives npos for both ends, so it is answered before the
    // subtraction.
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// Header text as the page may see it: UTF-8 kept, anything else read as Latin-1.
std::string header_text(const std::string& raw) {
    if (is_valid_utf8(raw)) return raw;
    std::string out;
    for (unsigned char c : raw) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Code points 0x80 to 0xff become two UTF-8 bytes: 0xe9 gives 0xc0 | 3 = 0xc3, then
            // 0x80 | 0x29 = 0xa9.
            out += static_cast<char>(0xc0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3f));
        }
    }
    return out;
}

// Used for methods and header names. Spaces, control characters, separators and non-ASCII bytes
// are refused, so a name such as "a: b" cannot change the shape of the request's lines.
bool valid_token(const std::string& s) {
    if (s.empty()) return false;
    for (unsigned char c : s)
        if (c <= 0x20 || c >= 0x7f || std::string("\"(),/:;<=>?@[\\]{}").find(c) != std::string::npos) return false;
    return true;
}

struct CurlInit {
    // Runs once, through the static in start_transfer, before a transfer thread creates its first
    // handle.
    CurlInit() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// The statuses whose Location is followed.
bool is_redirect(long status) { return status == 301 || status == 302 || status == 303 || status == 307 || status == 308; }

struct Origin {
    std::string scheme, host, port;
    bool operator==(const Origin&) const = default;
};

// Splits an address into the parts that decide whether two addresses share an origin; nullopt when
// libcurl cannot parse it or a part is missing.
std::optional<Origin> origin_of(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), &curl_url_cleanup);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK) return std::nullopt;
    auto part = [&](CURLUPart which, unsigned flags) -> std::optional<std::string> {
        char* text = nullptr;
        if (curl_url_get(u.get(), which, &text, flags) != CURLUE_OK) return std::nullopt;
        // The text belongs to libcurl, so it is copied before it is freed.
        std::string value = text;
        curl_free(text);
        return value;
    };
    // The default-port flag fills in the scheme's port when the address names none, so an https
    // address without a port equals the same host with :443.
    auto scheme = part(CURLUPART_SCHEME, 0), host = part(CURLUPART_HOST, 0), port = part(CURLUPART_PORT, CURLU_DEFAULT_PORT);
    if (!scheme || !host || !port) return std::nullopt;
    return Origin{lower(*scheme), lower(*host), *port};
}

std::string scheme_of(const std::string& url) {
    auto origin = origin_of(url);
    return origin ? origin->scheme : "";
}

// Header names that carry the caller's credentials.
bool is_credential(const std::string& name) {
    std::string l = lower(name);
    return l == "authorization" || l == "x-api-key";
}

}  // namespace

std::string status_text(long status) { return std::string(http_reason_phrase(status).value_or("")); }

// An address that cannot be parsed equals nothing, not even itself, so a doubtful redirect target
// loses the credentials.
bool same_origin(const std::string& a, const std::string& b) {
    auto first = origin_of(a), second = origin_of(b);
    return first && second && *first == *second;
}

// Returns the reason for refusing, or an empty string when the redirect may be followed; run()
// tests for emptiness.
std::string redirect_refusal(const std::string& from, const std::string& to) {
    if (scheme_of(from) == "https" && scheme_of(to) == "http") return "refused to follow a redirect from https to http (" + to + ")";
    return "";
}

std::vector<std::pair<std::string, std::string>> redirected_headers(
    const std::vector<std::pair<std::string, std::string>>& headers, bool same_origin) {
    if (same_origin) return headers;
    std::vector<std::pair<std::string, std::string>> kept;
    for (const auto& header : headers)
        if (!is_credential(header.first)) kept.push_back(header);
    return kept;
}

// Turns the page's JSON into a request, throwing std::invalid_argument, which fetch reports
// against clientConfig. A null method, headers, data or maxRedirections counts as absent.
HttpRequestConfig parse_request_config(const json& c) {
    if (!c.is_object()) throw std::invalid_argument("clientConfig must be an object");
    HttpRequestConfig config;
    if (!c.contains("url") || !c["url"].is_string()) throw std::invalid_argument("clientConfig.url must be a string");
    config.url = c["url"];
    if (c.contains("method") && !c["method"].is_null()) {
        if (!c["method"].is_string() || !valid_token(c["method"].get<std::string>()))
            throw std::invalid_argument("clientConfig.method is not a valid method");
        config.method = c["method"];
        // set_method compares with upper-case names, so "post" has to become "POST" here.
        std::transform(config.method.begin(), config.method.end(), config.method.begin(),
                       [](unsigned char ch) { return std::toupper(ch); });
    }
    auto add_header = [&](const json& name, const json& value) {
        if (!name.is_string() || !value.is_string()) throw std::invalid_argument("header names and values must be strings");
        std::string n = name, v = value;
        if (!valid_token(n)) throw std::invalid_argument("invalid header name: " + n);
        // A line break would start another header line, and a NUL would cut the value short when
        // the line goes to libcurl as a C string.
        if (v.find_first_of("\r\n") != std::string::npos || v.find('\0') != std::string::npos)
            throw std::invalid_argument("invalid value of header " + n);
        config.headers.emplace_back(n, v);
    };
    if (c.contains("headers") && !c["headers"].is_null()) {
        const json& h = c["headers"];
        if (h.is_array()) {
            for (const json& pair : h) {
                if (!pair.is_array() || pair.size() != 2) throw std::invalid_argument("headers must be [name, value] pairs");
                add_header(pair[0], pair[1]);
            }
        } else if (h.is_object()) {
            for (auto& [k, v] : h.items()) add_header(k, v);
        } else {
            throw std::invalid_argument("headers must be a list of [name, value] pairs");
        }
    }
    if (c.contains("data") && !c["data"].is_null()) config.body = bytes_from_json(c["data"]);
    // A timeout that is not a number, or not above zero, is ignored rather than refused; a
    // fraction is cut off, so 1500.7 becomes 1500.
    if (c.contains("connectTimeout") && c["connectTimeout"].is_number() && c["connectTimeout"].get<double>() > 0)
        config.connect_timeout_ms = static_cast<long>(c["connectTimeout"].get<double>());
    if (c.contains("maxRedirections") && !c["maxRedirections"].is_null()) {
        // Zero is allowed and means that a redirect is itself the answer: on_header then passes
        // its head and body to the page.
        if (!c["maxRedirections"].is_number_integer() || c["maxRedirections"].get<long>() < 0)
            throw std::invalid_argument("maxRedirections must be a non-negative integer");
        config.max_redirections = c["maxRedirections"].get<long>();
    }
    return config;
}

// ---- the transfer ----

void start_transfer(const std::shared_ptr<HttpTransfer>& transfer) {
    static CurlInit init;
    {
        std::lock_guard lock(transfer->mutex_);
        // Sending the same request again starts no second thread; the caller then waits for the
        // head of the first.
        if (transfer->started_) return;
        transfer->started_ = true;
        // Cancelled before it was sent: the transfer ends here without a thread, and with
        // finished_ set nobody waits for one.
        if (transfer->cancelled_) {
            transfer->finished_ = true;
            transfer->error_ = "Request cancelled";
            return;
        }
    }
    // The thread's copy of the pointer keeps the transfer alive while run() uses it, even after
    // its rids are closed.
    std::thread([transfer] { transfer->run(); }).detach();
}

// libcurl calls this on the transfer's thread with one header line at a time. Returning a number
// other than size * n makes it abort, which is how a cancelled transfer stops here.
std::size_t HttpTransfer::on_header(char* data, std::size_t size, std::size_t n, void* p) {
    auto* t = static_cast<HttpTransfer*>(p);
    std::string line(data, size * n);
    std::unique_lock lock(t->mutex_);
    if (t->cancelled_) return 0;
    // A status line opens a new block and discards what the previous one held, so headers of an
    // interim answer or an earlier hop do not leak into the final head.
    if (line.rfind("HTTP/", 0) == 0) {
        t->block_ = Head{};
        t->block_has_location_ = false;
        auto sp = line.find(' ');
        // The number after the first space is the status: "HTTP/1.1 404 Not Found" gives 404, as
        // strtol stops at the next space.
        if (sp != std::string::npos) t->block_.status = std::strtol(line.c_str() + sp + 1, nullptr, 10);
        return size * n;
    }
    // The blank line ends the block; its status and headers are complete now and it can be judged.
    if (line == "\r\n" || line == "\n") {
        long s = t->block_.status;
        if (s >= 100 && s < 200) return size * n;  // an interim answer
        // A redirect that run() follows (past the limit it fails with "too many redirects"); its
        // head and body are not the page's.
        t->redirected_ = t->config_.max_redirections > 0 && is_redirect(s) && t->block_has_location_;
        if (t->redirected_) return size * n;
        char* url = nullptr;
        curl_easy_getinfo(static_cast<CURL*>(t->handle_), CURLINFO_EFFECTIVE_URL, &url);
        // The head is published whole under the lock, so wait_head() wakes to finished headers
        // while the body is still arriving.
        t->head_ = t->block_;
        t->head_.status_text = status_text(s);
        // After redirects this is the address of the last hop, not the one the page asked for.
        t->head_.url = url ? url : t->config_.url;
        t->head_ready_ = true;
        t->cv_.notify_all();
        return size * n;
    }
    if (line[0] == ' ' || line[0] == '\t') return size * n;  // folded continuation: dropped
    auto colon = line.find(':');
    if (colon == std::string::npos) return size * n;
    // Names are lower-cased and the line is split at its first colon, so a value may hold colons.
    // Repeated headers stay separate entries.
    std::string name = lower(trim(line.substr(0, colon)));
    if (name == "location") t->block_has_location_ = true;
    t->block_.headers.emplace_back(name, header_text(trim(line.substr(colon + 1))));
    return size * n;
}

// Appends a piece of the body for read(). Like on_header, it returns 0 to make libcurl abort.
std::size_t HttpTransfer::on_body(char* data, std::size_t size, std::size_t n, void* p) {
    auto* t = static_cast<HttpTransfer*>(p);
    std::unique_lock lock(t->mutex_);
    if (t->redirected_) return size * n;  // the body of a redirect: dropped
    // Blocking here stops libcurl from reading on, so a slow page slows the transfer instead of
    // filling memory. The size is tested before the append, so the buffer may pass kMaxBuffered by
    // one piece. cancel() also ends the wait.
    t->cv_.wait(lock, [&] { return t->cancelled_ || t->buffer_.size() < kMaxBuffered; });
    if (t->cancelled_) return 0;
    if (!t->head_ready_) {  // a response without a head block (should not happen over HTTP/1.1+)
        t->head_ = t->block_;
        t->head_.status_text = status_text(t->head_.status);
        t->head_.url = t->config_.url;
        t->head_ready_ = true;
    }
    t->buffer_.append(data, size * n);
    t->cv_.notify_all();
    return size * n;
}

// libcurl calls this regularly even when no bytes move, so a cancel also takes effect while
// connecting or waiting for the answer. A non-zero result aborts the transfer.
int HttpTransfer::on_progress(void* p, std::int64_t, std::int64_t, std::int64_t, std::int64_t) {
    auto* t = static_cast<HttpTransfer*>(p);
    std::lock_guard lock(t->mutex_);
    return t->cancelled_ ? 1 : 0;
}

namespace {

// One request of a transfer: the first, or the next after a redirect.
struct Hop {
    std::string url, method;
    // Absent and empty differ: set_method sends a GET with an empty body as a request with a body
    // of length 0.
    std::optional<std::string> body;
    std::vector<std::pair<std::string, std::string>> headers;
};

// The page's headers in its order, an empty Origin or Referer left out, and no "Expect".
curl_slist* header_list(const std::vector<std::pair<std::string, std::string>>& headers) {
    curl_slist* list = nullptr;
    for (auto& [name, value] : headers) {
        std::string l = lower(name);
        std::string line;
        if (value.empty()) {
            if (l == "origin" || l == "referer") continue;  // an empty Origin or Referer is not sent at all
            // libcurl's own notation: a name with a semicolon sends the header empty, while a name
            // with a bare colon would remove it.
            line = name + ";";                               // an empty value, sent as such
        } else {
            line = name + ": " + value;
        }
        // libcurl copies the line, so the local string may go. The caller owns the finished list
        // and must keep it until the request is over.
        list = curl_slist_append(list, line.c_str());
    }
    // Keeps libcurl from adding its own Expect header to larger uploads and holding the body back
    // for an interim answer.
    return curl_slist_append(list, "Expect:");
}

void set_method(CURL* h, const Hop& hop) {
    // The handle is reused for the next hop, so what the last one set is undone first. Without
    // this a POST answered by 303 would go out as a POST again.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, nullptr);
    curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    if (hop.method == "HEAD") {
        curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (hop.method != "GET" || hop.body) {
        if (hop.method == "POST" || hop.body) {
            // The explicit size lets the body hold NUL bytes. libcurl keeps a pointer to the data
            // and makes no copy, so the hop must not change until the request is done.
            curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(hop.body ? hop.body->size() : 0));
            curl_easy_setopt(h, CURLOPT_POSTFIELDS, hop.body ? hop.body->data() : "");
        }
        // Replaces just the method's name. A PUT with a body goes out by way of the POST settings
        // under the name PUT; a DELETE without one goes by way of the GET settings.
        if (hop.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
    }
}

// The request that follows `hop` to `to` after a redirect of `status`: the same method and body,
// except that a 303 turns anything but HEAD into a GET without body.
Hop next_hop(const Hop& hop, long status, const std::string& to) {
    // Starts from the current hop's headers, not the page's, so credentials dropped on the way to
    // another origin do not return if a later redirect leads back.
    Hop next{to, hop.method, hop.body, redirected_headers(hop.headers, same_origin(hop.url, to))};
    if (status == 303 && hop.method != "HEAD") {
        next.method = "GET";
        next.body.reset();
    }
    return next;
}

}  // namespace

// The thread's whole work: set up one handle, perform hops until an answer, an error or a cancel,
// then publish the result. mutex_ is not held during curl_easy_perform, because the callbacks lock
// it.
void HttpTransfer::run() {
    CURL* h = curl_easy_init();
    handle_ = h;
    // libcurl writes into this buffer, so it has to outlive the handle, which is cleaned up before
    // the function returns.
    char error_buffer[CURL_ERROR_SIZE] = {0};
    bool has_agent = false, has_encoding = false;
    for (auto& [name, value] : config_.headers) {
        std::string l = lower(name);
        if (l == "user-agent") has_agent = true;
        if (l == "accept-encoding") has_encoding = true;
    }
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for timeouts, which does not suit a process with several
    // threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_buffer);
    // Otherwise a proxy's answer to CONNECT would reach on_header and be taken for the server's
    // head.
    curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!has_agent) curl_easy_setopt(h, CURLOPT_USERAGENT, "Lexora/1.0");
    // libcurl unpacks the body itself when this option is set. A page that sends its own
    // accept-encoding gets the bytes as they arrived.
    if (!has_encoding) curl_easy_setopt(h, CURLOPT_ACCEPT_ENCODING, "");
    if (config_.connect_timeout_ms) curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, *config_.connect_timeout_ms);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, &HttpTransfer::on_header);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &HttpTransfer::on_body);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, this);
    // Progress calls are off by default; without this on_progress would not run.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, &HttpTransfer::on_progress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, this);

    Hop hop{config_.url, config_.method, config_.body, config_.headers};
    curl_slist* headers = nullptr;
    CURLcode rc = CURLE_OK;
    std::string refusal;
    // libcurl is not told to follow redirects. The loop does it, so that the refusal and the
    // removal of credentials come before the next request is sent.
    for (long followed = 0;; ++followed) {
        // The previous request is over, so its list can go; on the first round this is null, which
        // libcurl accepts.
        curl_slist_free_all(headers);
        headers = header_list(hop.headers);
        curl_easy_setopt(h, CURLOPT_URL, hop.url.c_str());
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        set_method(h, hop);
        error_buffer[0] = 0;
        rc = curl_easy_perform(h);

        // Held to the end of the round and released by break too, so the lock after the loop can
        // be taken.
        std::lock_guard lock(mutex_);
        if (rc != CURLE_OK || cancelled_ || !redirected_) break;
        char* location = nullptr;
        // Gives the Location resolved to a full address. The text belongs to the handle and is
        // copied into the next hop before the handle is used again.
        curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location);
        if (!location) {  // a Location libcurl cannot resolve: the redirect is the answer
            redirected_ = false;
            break;
        }
        // With a limit of 2, the redirects seen at followed 0 and 1 are taken; a third, seen at 2,
        // fails after three requests.
        if (followed == config_.max_redirections) {
            rc = CURLE_TOO_MANY_REDIRECTS;  // worded as libcurl words it
            std::snprintf(error_buffer, sizeof error_buffer, "Maximum (%ld) redirects followed", followed);
            break;
        }
        refusal = redirect_refusal(hop.url, location);
        if (!refusal.empty()) break;
        hop = next_hop(hop, block_.status, location);
        // The next response is judged afresh; left set, the flag would make on_body drop data
        // until a new head is complete.
        redirected_ = false;
    }

    std::lock_guard lock(mutex_);
    // Tested first because a cancel also makes libcurl return an error, and the page should read
    // of the cancel instead.
    if (cancelled_) {
        error_ = "Request cancelled";
    } else if (rc != CURLE_OK || !refusal.empty()) {
        std::string reason = refusal.empty() ? curl_easy_strerror(rc) : refusal;
        // libcurl's detailed text is added when it says more than the general reason; with an
        // empty buffer both are equal and the reason appears once.
        std::string detail = error_buffer[0] ? error_buffer : reason;
        error_ = "error sending request for url (" + config_.url + "): " + reason + (detail != reason ? ": " + detail : "");
    } else if (!head_ready_) {
        long status = 0;
        curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
        char* url = nullptr;
        curl_easy_getinfo(h, CURLINFO_EFFECTIVE_URL, &url);
        head_ = block_;
        head_.status = status;
        head_.status_text = status_text(status);
        head_.url = url ? url : config_.url;
        head_ready_ = true;
    }
    // Set together with the head or error under one lock, so a woken waiter sees the final state.
    // Bytes still in buffer_ stay readable.
    finished_ = true;
    handle_ = nullptr;
    // The handle refers to the header list, so it is cleaned up before the list is freed.
    curl_easy_cleanup(h);
    curl_slist_free_all(headers);
    cv_.notify_all();
}

// Blocks until there is a head, an end or a cancel. A head that has arrived wins over a later
// error, which read() then reports.
HttpTransfer::Head HttpTransfer::wait_head() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return head_ready_ || finished_ || cancelled_; });
    if (cancelled_) throw std::runtime_error("Request cancelled");
    if (!head_ready_) throw std::runtime_error(error_.empty() ? "the request ended without an answer" : error_);
    return head_;
}

// Blocks for data. With 10 bytes buffered and a limit of 4, calls give 4, 4 and 2 bytes; the end
// is then told by a further call with no data.
HttpTransfer::Chunk HttpTransfer::read(std::size_t max_bytes) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return !buffer_.empty() || finished_ || cancelled_; });
    if (cancelled_) throw std::runtime_error("Request cancelled");
    if (!buffer_.empty()) {
        Chunk c;
        std::size_t n = std::min(max_bytes, buffer_.size());
        c.data = buffer_.substr(0, n);
        buffer_.erase(0, n);
        cv_.notify_all();  // the transfer may be waiting for room
        return c;
    }
    // Reached once the buffer is empty, so bytes received before a failure are delivered before
    // the error.
    if (!error_.empty()) throw std::runtime_error(error_);
    return Chunk{"", true};
}

// Sets the flag, drops unread bytes and wakes both sides. It does not wait for the thread, which
// stops at its next callback.
void HttpTransfer::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    buffer_.clear();
    cv_.notify_all();
}

// ---- the service ----

namespace {

// These kind names are given when a resource is added and again when it is looked up, so the two
// must stay the same.
constexpr const char* kRequest = "http-request";
constexpr const char* kBody = "http-body";

// A second handle on the same transfer. It remembers the request's rid so that the end of the body
// can close both.
struct BodyHandle {
    std::shared_ptr<HttpTransfer> transfer;
    Resources::Rid request_rid = 0;
};

}  // namespace

void register_http_service(App& app) {
    Service s("http");
    s.op("fetch", [](Call& c) -> json {
        json config = arg_value(c, "clientConfig");
        HttpRequestConfig parsed;
        try {
            parsed = parse_request_config(config);
        } catch (const std::invalid_argument& e) {
            invalid_arg(c, "clientConfig", e.what());
        }
        // Nothing goes over the network yet; the transfer waits in the resource table for
        // fetch_send.
        auto transfer = std::make_shared<HttpTransfer>(std::move(parsed));
        return resources(c.app).add(transfer, c.window(), kRequest);
    });
    s.op("fetch_send", [](Call& c) -> json {
        auto rid = arg_u64(c, "rid");
        auto transfer = resources(c.app).get<HttpTransfer>(rid, kRequest, c.window());
        start_transfer(transfer);
        HttpTransfer::Head head;
        try {
            head = transfer->wait_head();
        } catch (const std::runtime_error& e) {
            // No body rid exists yet at this point, so a failed request has just its own rid to
            // close.
            resources(c.app).close(rid);
            throw ServiceError(e.what());
        }
        auto body = std::make_shared<BodyHandle>(BodyHandle{transfer, rid});
        auto body_rid = resources(c.app).add(body, c.window(), kBody);
        json headers = json::array();
        // Pairs in a list keep the order and repeated names, such as several set-cookie headers,
        // which an object would merge.
        for (auto& [k, v] : head.headers) headers.push_back(json::array({k, v}));
        return json{{"status", head.status}, {"statusText", head.status_text}, {"headers", headers},
                    {"url", head.url}, {"rid", body_rid}};
    }, Run::Background);
    s.op("fetch_read_body", [](Call& c) -> json {
        auto rid = arg_u64(c, "rid");
        auto body = resources(c.app).get<BodyHandle>(rid, kBody, c.window());
        HttpTransfer::Chunk chunk;
        try {
            chunk = body->transfer->read();
        } catch (const std::runtime_error& e) {
            // A failed read closes both rids, just as reaching the end does, so the page has
            // nothing left to free.
            resources(c.app).close(rid);
            resources(c.app).close(body->request_rid);
            throw ServiceError(e.what());
        }
        if (chunk.done) {
            resources(c.app).close(rid);
            resources(c.app).close(body->request_rid);
        }
        return json{{"data", base64_encode(chunk.data)}, {"done", chunk.done}};
    }, Run::Background);
    s.op("fetch_cancel", [](Call& c) -> json {
        auto rid = arg_u64(c, "rid");
        auto transfer = resources(c.app).get<HttpTransfer>(rid, kRequest, c.window());
        // The rids stay open here: a waiting fetch_send or fetch_read_body wakes with "Request
        // cancelled" and closes them.
        transfer->cancel();
        return nullptr;
    });
    s.op("fetch_cancel_body", [](Call& c) -> json {
        auto rid = arg_u64(c, "rid");
        auto body = resources(c.app).get<BodyHandle>(rid, kBody, c.window());
        // Cancelled before the rids are closed, since closing them would not stop the thread,
        // which holds its own pointer.
        body->transfer->cancel();
        resources(c.app).close(rid);
        resources(c.app).close(body->request_rid);
        return nullptr;
    });
    s.install(app);
}

}  // namespace shell::services
