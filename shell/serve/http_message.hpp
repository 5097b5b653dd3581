#pragma once
// HTTP/1.1 request heads as the browser front end reads them: finding where a head ends,
// parsing it strictly, and the text checks the bridge needs (percent-decoding, UTF-8).
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shell/serve/http_types.hpp"

namespace shell::http {

struct Request {
    std::string method;
    std::string target;  // as sent
    std::string path;    // percent-decoded
    std::string query;   // as sent, without the '?'
    int minor_version = 1;
    HeaderList headers;  // names in lower case, values trimmed
    std::uint64_t content_length = 0;
    bool close = false;             // no further request on this connection
    bool expects_continue = false;  // "Expect: 100-continue"
    std::string body;
    // Lives as long as the request (and its body) does: the server's hold on its share of the
    // budget of bodies in flight.
    std::shared_ptr<void> hold;

    // The value of a header (name in lower case), or nothing.
    std::optional<std::string> header(std::string_view name) const;
    // A percent-decoded query value ('+' is a space), or nothing.
    std::optional<std::string> query_value(std::string_view key) const;
};

// The length of the head at the start of `bytes` (up to and including the empty line), or
// nothing while it is incomplete. Lines may end in CRLF or a bare LF.
std::optional<std::size_t> head_length(std::string_view bytes);

// Parses a complete head. On success returns 0; otherwise the status to refuse it with, and
// `error` says why.
int parse_head(std::string_view head, Request& out, std::string& error);

// Whether an Accept-Encoding value takes `coding` (lower case): named with a weight above zero,
// or, when not named, "*" with such a weight.
bool accepts_coding(std::string_view accept_encoding, std::string_view coding);

std::string percent_decode(std::string_view text, bool plus_is_space);
bool is_valid_utf8(std::string_view text);

}  // namespace shell::http
