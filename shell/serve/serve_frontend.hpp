#pragma once
// The browser front end (`lexora --serve`): the shell core behind a loopback HTTP bridge, so a
// normal browser (or curl) can load the embedded UI, invoke commands and receive events.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/app.hpp"
#include "shell/serve/http_server.hpp"
#include "shell/serve/http_types.hpp"

namespace shell {

struct ServeOptions {
    int port = 0;          // 0: an ephemeral port
    std::string token;     // empty: a random one
    http::Timings timings;
};

// Reads LEXORA_SERVE_PORT and LEXORA_SERVE_TOKEN, and for tests LEXORA_TEST_SERVE_TIMINGS: a JSON
// object of milliseconds that shortens the server's waits ("headTimeout", "bodyStall",
// "writeStall", "streamStall", "keepAliveComment", "linger"). Throws on a malformed one.
ServeOptions serve_options_from_env();

class ServeFrontend;
std::unique_ptr<Frontend> make_serve_frontend(const ServeOptions& options);
// Connects the front end to the application it serves (after the App exists).
void attach_app(Frontend& serve_frontend, App& app);

// Extra HTTP routes that services add (for example the media asset route); called for every
// authorised GET or HEAD whose path starts with `prefix`, on a worker thread (a route may block
// on the disk).
struct HttpRequest {
    std::string method, path, query;
    std::string range;  // the Range header, if any
};
struct HttpResponse {
    int status = 200;
    std::string content_type = "application/octet-stream";
    std::string body;
    HeaderList headers;
    // When set, the body is this file region instead of `body`; both front ends send it in
    // pieces, so a file of any size never sits in memory whole.
    std::optional<FileRegion> file;
};
using HttpRoute = std::function<HttpResponse(const HttpRequest&)>;
void add_route(Frontend& serve_frontend, const std::string& prefix, HttpRoute route);
// True when the front end is the browser front end (add_route may be called on it).
bool is_serve_frontend(const Frontend& frontend);

}  // namespace shell
