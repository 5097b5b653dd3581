/*
 * Carries requests to the cloud API and turns each failure into a CommandError with a code the
 * cloud commands use. A client is built first, checked and given its timings; requests are then
 * made from it, given a body if they need one, and sent. A reply outside 200 to 299 is mapped by
 * the server's own code first and by its HTTP status second.
 */
#include "src/cloud/api.hpp"

#include "src/cloud/wire.hpp"
#include "src/deployment.hpp"

namespace lexora::cloud {

CloudClient build_cloud_client() {
    auto base = deployment_setting("CLOUD_API_BASE");
    if (!base) throw CommandError("cloud_network", "the deployment setting CLOUD_API_BASE is not set");
    return build_cloud_client(*base, cloud_timings());
}

CloudClient build_cloud_client(const std::string& api_base, const CloudTimings& timings) {
    CloudClient client;
    // Trailing slashes go, so that cloud_request can join base and path as they are; the path must
    // bring its own leading slash.
    client.api_base = api_base;
    while (!client.api_base.empty() && client.api_base.back() == '/') client.api_base.pop_back();
    // The account key and the device identifier travel in the request bodies: never in clear
    // to a host other than this machine.
    if (!is_allowed_service_url(client.api_base + "/"))
        throw CommandError("cloud_network", "the cloud API address must be https (or http to this machine): " + client.api_base);
    try {
        client.http = std::make_shared<HttpClient>(kUserAgent, timings.connect_timeout);
    } catch (const std::exception& e) {
        throw CommandError("cloud_network", e.what());
    }
    client.timings = timings;
    return client;
}

HttpRequest cloud_request(const CloudClient& client, const std::string& method, const std::string& path) {
    HttpRequest request;
    request.method = method;
    request.url = client.api_base + path;
    request.headers.emplace_back("Accept", "application/json");
    request.timeout = client.timings.request_timeout;
    return request;
}

// Bytes in the body that are not valid UTF-8 become the replacement character; with the JSON
// library's default handling, dump would throw on them.
void set_json_body(HttpRequest& request, std::string& storage, const shell::ordered_json& body) {
    storage = body.dump(-1, ' ', false, shell::ordered_json::error_handler_t::replace);
    request.headers.emplace_back("Content-Type", "application/json");
    request.body = storage;
}

json send_cloud_request(const CloudClient& client, const HttpRequest& request) {
    HttpResponse reply;
    try {
        reply = client.http->send(request);
    } catch (const HttpTransportError& e) {
        throw CommandError("cloud_network", e.what());
    }
    if (reply.status < 200 || reply.status > 299) {
        ErrorBody body;
        // An error reply need not come from the API itself, and its body may not be the expected
        // JSON. An empty ErrorBody then leaves the status alone to decide the code and the
        // message.
        try {
            body = read_error_body(reply.body);
        } catch (const WireError&) {
            body = {};
        }
        std::string code = map_cloud_error(static_cast<std::uint16_t>(reply.status), body.code);
        std::string message = body.error ? *body.error : "HTTP " + status_text(reply.status);
        throw CommandError(code, message);
    }
    // A success status with a body that does not parse is reported as internal_error, not as a
    // network failure: the exchange itself worked.
    try {
        return parse_wire_json(reply.body);
    } catch (const WireError& e) {
        throw CommandError("internal_error", std::string("unexpected server response: ") + e.what());
    }
}

// A server code that is known here wins over the status: "too_large" sent with 400 gives
// cloud_file_too_large, not invalid_request. An unknown code is ignored and the status decides.
std::string map_cloud_error(std::uint16_t status, const std::optional<std::string>& server_code) {
    if (server_code) {
        if (*server_code == "gone") return "cloud_result_expired";
        if (*server_code == "too_large") return "cloud_file_too_large";
        if (*server_code == "too_many_jobs") return "cloud_rate_limit";
        if (*server_code == "provider_failed") return "cloud_provider_failed";
        if (*server_code == "provider_unavailable") return "cloud_unavailable";
    }
    if (status == 413) return "cloud_file_too_large";
    if (status == 429) return "cloud_rate_limit";
    // 502 has to be tested before the 5xx range, which would otherwise turn it into
    // cloud_unavailable. A status with no rule, such as 404, ends as internal_error.
    if (status == 502) return "cloud_provider_failed";
    if (status >= 500 && status <= 599) return "cloud_unavailable";
    if (status == 400) return "invalid_request";
    return "internal_error";
}

CommandError provider_error(const std::string& failure_code) {
    if (failure_code == "provider_unavailable")
        return CommandError("cloud_unavailable", "the transcription service is temporarily unavailable (" + failure_code + ")");
    return CommandError("cloud_provider_failed", "the transcription service could not process this audio (" + failure_code + ")");
}

CommandError internal_command_error(const Error& report) { return CommandError("internal_error", report.message()); }

}  // namespace lexora::cloud
