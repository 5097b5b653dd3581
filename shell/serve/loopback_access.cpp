/*
 * Turns 16 random bytes into a token's text and looks for that text in a request, first in the
 * Authorization header, then in the query. Both lookups compare through same_text, so neither
 * stops at the first differing character. The two route functions translate between the HTTP
 * server's types and the plain ones a route works with. Nothing here keeps state between calls.
 */
#include "shell/serve/loopback_access.hpp"

#include <fstream>
#include <stdexcept>

namespace shell {

std::string random_token() {
    unsigned char bytes[16];
    std::ifstream urandom("/dev/urandom", std::ios::binary);
    urandom.read(reinterpret_cast<char*>(bytes), sizeof bytes);
    if (!urandom) throw std::runtime_error("cannot read /dev/urandom");
    static const char* hex = "0123456789abcdef";
    std::string out;
    for (unsigned char b : bytes) {
        // High half first, and always two digits: byte 0x0a becomes "0a".
        out += hex[b >> 4];
        out += hex[b & 15];
    }
    return out;
}

bool same_text(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    for (std::size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

bool carries_token(const http::Request& request, const std::string& token) {
    std::string auth = request.header("authorization").value_or("");
    if (auth.rfind("Bearer ", 0) == 0 && same_text(auth.substr(7), token)) return true;
    auto given = request.query_value("token");
    return given && same_text(*given, token);
}

HttpRequest route_request(const http::Request& request) {
    return HttpRequest{request.method, request.path, request.query, request.header("range").value_or("")};
}

http::Reply route_reply(HttpResponse answer) {
    http::Reply r;
    r.status = answer.status;
    r.headers = std::move(answer.headers);
    r.headers.emplace_back("Content-Type", answer.content_type);
    r.body = std::move(answer.body);
    r.file = std::move(answer.file);
    return r;
}

}  // namespace shell
