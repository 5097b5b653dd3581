#pragma once
// The client of the cloud transcription service's API: building the client, API requests,
// turning every reply into a JSON value or a CommandError, and the mapping of server codes and
// HTTP statuses to the CommandError codes of the cloud commands.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "shell/json.hpp"
#include "src/cloud/http.hpp"
#include "src/cloud/timings.hpp"
#include "src/errors.hpp"

namespace lexora::cloud {

using shell::json;

inline constexpr const char* kUserAgent = "Lexora/0.0.6";

struct CloudClient {
    std::shared_ptr<HttpClient> http;
    std::string api_base;  // CLOUD_API_BASE without trailing "/"
    CloudTimings timings;
};

// The client of one transcribe run, with the timing record in force. CommandError cloud_network
// when the HTTP client cannot be made or the API base is unset or not an allowed address.
CloudClient build_cloud_client();
// The same with an explicit base and timings (tests, benchmarks).
CloudClient build_cloud_client(const std::string& api_base, const CloudTimings& timings);

// An API request ready for its body: the base followed by `path`, Accept application/json.
HttpRequest cloud_request(const CloudClient& client, const std::string& method, const std::string& path);
// Attaches a compact JSON body with Content-Type application/json.
void set_json_body(HttpRequest& request, std::string& storage, const shell::ordered_json& body);

// Sends the request: the reply's JSON value for a 2xx reply, otherwise a CommandError.
json send_cloud_request(const CloudClient& client, const HttpRequest& request);

std::string map_cloud_error(std::uint16_t status, const std::optional<std::string>& server_code);
CommandError provider_error(const std::string& failure_code);
CommandError internal_command_error(const Error& report);

}  // namespace lexora::cloud
