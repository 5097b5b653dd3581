/*
 * Sends HTTP requests through one reusable libcurl handle and gathers each reply in memory. A
 * request sets all options afresh, then libcurl calls back into the functions here, which share
 * one Exchange on the sender's stack for the upload position and the growing reply. A reply with
 * any status is returned to the caller; only an exchange that fails on the way throws. Separate
 * helpers word a status code and decide whether an address may be contacted at all.
 */
#include "src/cloud/http.hpp"

#include "shell/http_status.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstring>

namespace lexora::cloud {

namespace {

struct CurlGlobal {
    CurlGlobal() { curl_global_init(CURL_GLOBAL_DEFAULT); }
};

// The function-local static runs the global initialisation once, even when several threads create
// their first client together. It has to precede the first easy handle.
void ensure_global() { static CurlGlobal global; }

std::string lower(std::string_view s) {
    std::string out(s);
    // tolower() is undefined for negative values, so a plain char must pass through unsigned char
    // first.
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
    return s;
}

// State of one transfer, handed to the callbacks as their user pointer. It borrows both the upload
// bytes and the response, so both must outlive curl_easy_perform.
struct Exchange {
    std::string_view upload;
    std::size_t upload_pos = 0;
    HttpResponse* response = nullptr;
};

// Copies the next piece of the upload, limited by the buffer and by what is left. With 100000
// bytes and a 65536-byte buffer the calls yield 65536 and then 34464; a return of 0 means the end
// to libcurl.
size_t on_read(char* buffer, size_t size, size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    size_t n = std::min(size * count, ex->upload.size() - ex->upload_pos);
    std::memcpy(buffer, ex->upload.data() + ex->upload_pos, n);
    ex->upload_pos += n;
    return n;
}

size_t on_write(char* data, size_t size, size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    ex->response->body.append(data, size * count);
    // Returning anything but the full byte count would make libcurl abort the transfer.
    return size * count;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* ex = static_cast<Exchange*>(user);
    std::string_view line(data, size * count);
    if (line.rfind("HTTP/", 0) == 0) {
        ex->response->headers.clear();  // a new reply head (after a redirect or an interim reply)
        return size * count;
    }
    // Only the first colon splits, so a value such as an address keeps its own colons. The blank
    // line that ends the head has no colon and is skipped.
    auto colon = line.find(':');
    if (colon != std::string_view::npos)
        ex->response->headers.emplace_back(lower(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1))));
    return size * count;
}

}  // namespace

std::optional<std::string> HttpResponse::header(std::string_view lower_name) const {
    // Names were lowered on arrival, so an exact comparison is enough, provided the caller passes
    // lower case. Of repeated headers the first one is returned.
    for (auto& [name, value] : headers)
        if (name == lower_name) return value;
    return std::nullopt;
}

HttpClient::HttpClient(std::string user_agent, std::chrono::milliseconds connect_timeout)
    : user_agent_(std::move(user_agent)), connect_timeout_(connect_timeout) {
    ensure_global();
    curl_ = curl_easy_init();
    if (!curl_) throw HttpTransportError("libcurl could not create a handle");
}

HttpClient::~HttpClient() {
    if (curl_) curl_easy_cleanup(static_cast<CURL*>(curl_));
}

HttpResponse HttpClient::send(const HttpRequest& request) {
    // An easy handle must not be used by two threads at once. The lock is held for the whole
    // exchange, so parallel calls on one client wait for each other.
    std::lock_guard lock(mutex_);
    CURL* curl = static_cast<CURL*>(curl_);
    curl_easy_reset(curl);  // keeps the open connections
    HttpResponse response;
    Exchange ex;
    ex.response = &response;
    char error[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
    curl_easy_setopt(curl, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // The first address may be plain http, but a redirect can lead only to https.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, request.follow_redirects ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 10L);
    // Keeps libcurl from using signals for time-outs, which is unsuitable in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent_.c_str());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(connect_timeout_.count()));
    if (request.timeout.count() > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_write);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ex);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, on_header);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &ex);

    struct curl_slist* headers = nullptr;
    // curl_slist_append copies the string, so the temporary may go at once.
    for (auto& [name, value] : request.headers) headers = curl_slist_append(headers, (name + ": " + value).c_str());
    // A name with nothing after the colon tells libcurl to leave out the header it would otherwise
    // add itself.
    headers = curl_slist_append(headers, "Expect:");

    if (request.method == "PUT") {
        // An upload with its size known up front: Content-Length, never chunked.
        ex.upload = request.body.value_or(std::string_view());
        curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);
        curl_easy_setopt(curl, CURLOPT_READFUNCTION, on_read);
        curl_easy_setopt(curl, CURLOPT_READDATA, &ex);
        curl_easy_setopt(curl, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(ex.upload.size()));
    } else if (request.body) {
        // libcurl does not copy this body, so the caller's bytes must stay in place until the
        // transfer ends. The size is given explicitly because a string_view need not end in a zero
        // byte. Setting the fields also selects POST, hence the override for other methods.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, request.body->data());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
        if (request.method != "POST") curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    } else if (request.method == "GET") {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);

    CURLcode rc = curl_easy_perform(curl);
    curl_slist_free_all(headers);
    // The handle outlives this call, while the header list is already freed and the error buffer
    // is a local array, so both pointers are cleared.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    if (rc != CURLE_OK) {
        // The buffer holds the more specific text, but libcurl may leave it empty; then the
        // general text for the code is used.
        std::string text = error[0] ? std::string(error) : std::string(curl_easy_strerror(rc));
        throw HttpTransportError(std::string("error sending request for url (") + request.url + "): " + text);
    }
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
    return response;
}

std::string status_text(long status) {
    auto phrase = shell::http_reason_phrase(status);
    return std::to_string(status) + " " + (phrase ? std::string(*phrase) : std::string("<unknown status code>"));
}

// Uses libcurl's own parser, so the host examined here is split off by the same rules the library
// applies when sending. An address that cannot be parsed is refused.
bool is_allowed_service_url(const std::string& url) {
    CURLU* h = curl_url();
    if (!h) return false;
    bool allowed = false;
    if (curl_url_set(h, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        // Start as null because a failed lookup leaves them unset, and curl_free accepts null.
        char* scheme = nullptr;
        char* host = nullptr;
        if (curl_url_get(h, CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
            curl_url_get(h, CURLUPART_HOST, &host, 0) == CURLUE_OK) {
            std::string s = lower(scheme), hostname = lower(host);
            if (s == "https") {
                allowed = true;
            } else if (s == "http") {
                bool v4_loopback = false;
                // The prefix alone would also match a name such as "127.example.com"; requiring
                // only digits and exactly three dots rules that out.
                if (hostname.rfind("127.", 0) == 0) {
                    // four dotted decimal numbers, the first 127
                    int dots = 0;
                    bool digits_only = true;
                    for (char c : hostname) {
                        if (c == '.') ++dots;
                        else if (!std::isdigit(static_cast<unsigned char>(c))) digits_only = false;
                    }
                    v4_loopback = digits_only && dots == 3;
                }
                // libcurl returns an IPv6 host with its brackets, hence "[::1]".
                allowed = v4_loopback || hostname == "[::1]" || hostname == "localhost";
            }
        }
        curl_free(scheme);
        curl_free(host);
    }
    curl_url_cleanup(h);
    return allowed;
}

}  // namespace lexora::cloud
