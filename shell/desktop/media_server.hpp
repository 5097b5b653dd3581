#pragma once
// The desktop window's media over loopback HTTP. WebKitGTK hands a media element's address to
// GStreamer as it is, and GStreamer reads no custom scheme: a recording on the app scheme never
// plays. So the window's media (local files, the embedded sounds) come from this server instead:
// the browser front end's HTTP server, with its Range answers and limits, serving the routes
// added (the asset route: any file the asset scope allows, of any type) and the interface's own
// audio and video files. Every request must carry the run's random token and name the server's
// own address as its one Host (no other local user, and no web page through a rebound name, can
// read files through it), and may come only from the application's own pages.
//
// Addresses: http://127.0.0.1:PORT<route path>?token=T, for the routes added, and
// http://127.0.0.1:PORT/assets/<name>?token=T for the embedded audio and video files of the
// interface (its other files are never served here).
#include <memory>
#include <string>

#include "shell/serve/serve_frontend.hpp"  // HttpRoute

namespace shell {

class MediaServer {
public:
    // Listens on 127.0.0.1 at an ephemeral port and starts answering. Throws when it cannot.
    MediaServer();
    ~MediaServer();
    MediaServer(const MediaServer&) = delete;
    MediaServer& operator=(const MediaServer&) = delete;

    // A request whose path starts with `prefix` (percent-decoded) is answered by `route`, on a
    // worker thread (a route may block on the disk). Any time, from any thread.
    void add_route(const std::string& prefix, HttpRoute route);

    // "http://127.0.0.1:PORT": the origin the page's content security policy names for media.
    const std::string& origin() const;
    const std::string& token() const;

    struct Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// The answer for an embedded interface file of an audio or video type (`path` as
// "/assets/<name>"), with Range answers; 404 for any other path.
HttpResponse answer_embedded_media(const std::string& path, const std::string& range);

}  // namespace shell
