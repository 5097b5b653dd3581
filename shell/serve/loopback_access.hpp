#pragma once
// What both loopback HTTP servers (the browser front end's, and the desktop window's media
// server) share: an unguessable token for each run, its check, and a route's answer as a reply.
// A token is the only thing that tells this user's pages apart from any other local client, so
// it is compared in constant time.
#include <optional>
#include <string>

#include "shell/serve/http_message.hpp"
#include "shell/serve/http_server.hpp"
#include "shell/serve/serve_frontend.hpp"  // HttpRequest, HttpResponse

namespace shell {

// 128 random bits as 32 hexadecimal digits. Throws when /dev/urandom cannot be read.
std::string random_token();

// Equal texts; the time taken does not depend on where two texts of one length differ.
bool same_text(const std::string& a, const std::string& b);

// True when the request carries `token` as "Authorization: Bearer <token>" or as the query's
// "token" value.
bool carries_token(const http::Request& request, const std::string& token);

// The route's view of a request, and the route's answer as the server sends it.
HttpRequest route_request(const http::Request& request);
http::Reply route_reply(HttpResponse answer);

}  // namespace shell
