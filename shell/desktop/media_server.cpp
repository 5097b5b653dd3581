/*
 * Answers media requests on a loopback HTTP server in two stages. admit checks host, origin,
 * token, method, body length and path; handle then looks the route up again and runs it on a
 * worker, turning its result or an exception into the reply. Both stages and add_route share the
 * route list, so a mutex guards it. The constructor must learn the port before it starts the
 * server, because admit compares the Host header with it.
 */
#include "shell/desktop/media_server.hpp"

#include <mutex>
#include <vector>

#include "shell/assets.hpp"
#include "shell/desktop/desktop_frontend.hpp"  // kAppOrigin
#include "shell/serve/http_server.hpp"
#include "shell/serve/loopback_access.hpp"
#include "shell/services/byte_range.hpp"

namespace shell {

namespace {

constexpr const char* kEmbeddedPrefix = "/assets/";

http::Reply refusal(int status, const std::string& text) {
    http::Reply r;
    r.status = status;
    r.headers = {{"Content-Type", "text/plain; charset=utf-8"}, {"Cache-Control", "no-store"}};
    r.body = text;
    return r;
}

bool is_media_type(std::string_view type) { return type.rfind("audio/", 0) == 0 || type.rfind("video/", 0) == 0; }

}  // namespace

// Looks the asset up under its whole path, prefix included, and refuses what is not audio or
// video. A span of 100 to 199 in a 1000-byte asset gives status 206, "bytes 100-199/1000" and a
// body of 100 bytes, as both ends count.
HttpResponse answer_embedded_media(const std::string& path, const std::string& range) {
    HttpResponse r;
    // nosniff holds the client to the stated type, and the sandbox policy keeps an answer opened
    // as a page from running scripts.
    r.headers = {{"X-Content-Type-Options", "nosniff"}, {"Content-Security-Policy", "sandbox"}};
    const Asset* asset = path.rfind(kEmbeddedPrefix, 0) == 0 ? find_asset(path) : nullptr;
    if (!asset || !is_media_type(asset->mime_type)) {
        r.status = 404;
        r.content_type = "text/plain";
        r.body = "not found";
        return r;
    }
    std::string_view bytes = asset_bytes(*asset);
    services::ByteRange span = range.empty() ? services::ByteRange{} : services::parse_byte_range(range, bytes.size());
    if (span.kind == services::ByteRange::Kind::Unsatisfiable) {
        r.status = 416;
        r.content_type = "text/plain";
        r.headers.emplace_back("Content-Range", "bytes */" + std::to_string(bytes.size()));
        return r;
    }
    r.content_type = std::string(asset->mime_type);
    r.headers.emplace_back("Accept-Ranges", "bytes");
    if (span.kind == services::ByteRange::Kind::Part) {
        r.status = 206;
        r.headers.emplace_back("Content-Range", "bytes " + std::to_string(span.first) + "-" + std::to_string(span.last) +
                                                    "/" + std::to_string(bytes.size()));
        bytes = bytes.substr(span.first, span.last - span.first + 1);
    }
    r.body = std::string(bytes);
    return r;
}

struct MediaServer::Impl {
    std::string token = random_token();
    std::string host, origin;  // "127.0.0.1:PORT", "http://127.0.0.1:PORT"
    std::mutex routes_mutex;
    std::vector<std::pair<std::string, HttpRoute>> routes{{kEmbeddedPrefix, [](const HttpRequest& req) {
                                                               return answer_embedded_media(req.path, req.range);
                                                           }}};
    std::unique_ptr<http::Server> server;  // last: stopped before the rest goes

    // The first matching prefix wins, in the order added, so the embedded route at the front keeps
    // all of /assets/. The route is returned as a copy, so it runs without the lock and an append
    // that moves the vector's elements cannot disturb it. An empty function means no match.
    HttpRoute route_for(const std::string& path) {
        std::lock_guard lock(routes_mutex);
        for (auto& [prefix, route] : routes)
            if (path.rfind(prefix, 0) == 0) return route;
        return nullptr;
    }

    // Everything is refused here, before a byte of a body is read.
    std::optional<http::Reply> admit(const http::Request& req) {
        // The port is part of the comparison, and a missing Host counts as empty and fails too.
        if (req.header("host").value_or("") != host) return refusal(403, "forbidden host");
        // Media elements send no Origin; a page's script may, and only our own pages may use this.
        if (auto page = req.header("origin"); page && *page != kAppOrigin)
            return refusal(403, "requests from other origins are refused");
        // Checked before the path, so a caller without the token gets 401 whether or not a route
        // exists.
        if (!carries_token(req, token)) return refusal(401, "missing or wrong token");
        if (req.method != "GET" && req.method != "HEAD") {
            http::Reply r = refusal(405, "only GET and HEAD");
            r.headers.emplace_back("Allow", "GET, HEAD");
            return r;
        }
        if (req.content_length > 0) return refusal(413, "a GET takes no body");
        if (!route_for(req.path)) return refusal(404, "not found");
        return std::nullopt;
    }

    void handle(http::Request req, const http::Responder& responder) {
        // Routes are only ever appended, so a path that admit accepted still has one here.
        HttpRoute route = route_for(req.path);
        server->run_blocking([route, request = route_request(req), responder] {
            try {
                responder.reply(route_reply(route(request)));
            } catch (const std::exception& e) {
                responder.reply(refusal(500, e.what()));
            }
        });
    }
};

MediaServer::MediaServer() : impl_(std::make_unique<Impl>()) {
    // The handlers keep a plain pointer: Impl stays at one heap address and destroys the server
    // before its other members.
    Impl* impl = impl_.get();
    http::Handler handler;
    handler.admit = [impl](const http::Request& req) { return impl->admit(req); };
    handler.handle = [impl](http::Request req, http::Responder responder) { impl->handle(std::move(req), responder); };
    http::Limits limits;
    limits.workers = 2;  // one player and the odd sound or duration probe at a time
    impl->server = std::make_unique<http::Server>(limits, std::move(handler));
    // Port 0 lets the system choose a free port; host has to be filled in before start, as admit
    // reads it without a lock.
    int port = impl->server->listen("127.0.0.1", 0);
    impl->host = "127.0.0.1:" + std::to_string(port);
    impl->origin = "http://" + impl->host;
    impl->server->start();
}

MediaServer::~MediaServer() = default;

void MediaServer::add_route(const std::string& prefix, HttpRoute route) {
    std::lock_guard lock(impl_->routes_mutex);
    impl_->routes.emplace_back(prefix, std::move(route));
}

const std::string& MediaServer::origin() const { return impl_->origin; }
const std::string& MediaServer::token() const { return impl_->token; }

}  // namespace shell
