#pragma once
// A small blocking HTTP client over libcurl for the cloud transcription: one easy handle per
// client (connections are reused between requests), bodies with a known length only (never
// chunked), no "Expect: 100-continue", http and https only, redirects not followed unless asked.
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lexora::cloud {

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    // The body, borrowed from the caller for the duration of the call; nothing means no body.
    std::optional<std::string_view> body;
    std::chrono::milliseconds timeout{0};  // the whole exchange; 0 = none
    bool follow_redirects = false;         // only to https addresses when set
};

struct HttpResponse {
    long status = 0;
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, in arrival order
    std::string body;
    std::optional<std::string> header(std::string_view lower_name) const;
};

// A request that ended without a complete reply (connection, TLS, time-out, reading the body).
struct HttpTransportError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class HttpClient {
public:
    // Throws HttpTransportError when libcurl cannot give a handle.
    HttpClient(std::string user_agent, std::chrono::milliseconds connect_timeout);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Sends one request and reads the whole reply. Throws HttpTransportError.
    HttpResponse send(const HttpRequest& request);

private:
    std::mutex mutex_;
    void* curl_ = nullptr;
    std::string user_agent_;
    std::chrono::milliseconds connect_timeout_;
};

// "503 Service Unavailable"; "599 <unknown status code>" for a code without a phrase.
std::string status_text(long status);

// Addresses handed out by the server (upload sessions, transcript downloads) and the API base
// must be https, or http to a loopback host (127.0.0.0/8, ::1, localhost).
bool is_allowed_service_url(const std::string& url);

}  // namespace lexora::cloud
