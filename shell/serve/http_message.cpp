/*
 * Turns the raw bytes of a request head into a Request, with the small text routines that work
 * needs. A caller first asks head_length whether the buffered bytes hold a whole head, then passes
 * just that many to parse_head. parse_head either fills the Request and returns 0, or returns the
 * HTTP status to refuse with; after a refusal the Request may be partly filled. Nothing here does
 * I/O or keeps state between calls, and the inner string views point into the caller's bytes until
 * a value is copied into the Request.
 */
#include "shell/serve/http_message.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

namespace shell::http {

namespace {

bool is_tchar(unsigned char c) {
    if (std::isalnum(c)) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_token(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return is_tchar(static_cast<unsigned char>(c)); });
}

std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Whether a comma-separated header value lists `word` (case-insensitive).
bool lists(std::string_view value, std::string_view word) {
    // Only the list items are lowered, so `word` must already be in lower case.
    while (!value.empty()) {
        auto comma = value.find(',');
        if (lower(trim(value.substr(0, comma))) == word) return true;
        if (comma == std::string_view::npos) break;
        value.remove_prefix(comma + 1);
    }
    return false;
}

// The value 0 to 15 of a hex digit in either case, or -1, which percent_decode tests before it
// combines two digits.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

// An exact comparison against the lower-case names parse_head stores; when a header is repeated,
// the first value wins.
std::optional<std::string> Request::header(std::string_view name) const {
    for (auto& [k, v] : headers)
        if (k == name) return v;
    return std::nullopt;
}

// Splits the raw query at '&' and '=' before decoding, so an encoded "%26" or "%3D" stays part of
// a key or value. The first match wins: "a=1&a=2" gives "1" for "a". A key without '=' yields an
// empty string, not nothing.
std::optional<std::string> Request::query_value(std::string_view key) const {
    std::string_view rest = query;
    while (!rest.empty()) {
        auto amp = rest.find('&');
        std::string_view pair = rest.substr(0, amp);
        auto eq = pair.find('=');
        if (percent_decode(pair.substr(0, eq), true) == key)
            return eq == std::string_view::npos ? std::string() : percent_decode(pair.substr(eq + 1), true);
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return std::nullopt;
}

std::optional<std::size_t> head_length(std::string_view bytes) {
    std::size_t pos = 0;
    // Looks at what follows each LF: another LF or a CRLF is the empty line. "GET /
    // HTTP/1.1\r\n\r\n" has its first LF at 15, so pos becomes 16 and the result is 18. If the
    // bytes stop after the second CR, the head still counts as incomplete.
    while ((pos = bytes.find('\n', pos)) != std::string_view::npos) {
        ++pos;
        if (pos < bytes.size() && bytes[pos] == '\n') return pos + 1;
        if (pos + 1 < bytes.size() && bytes[pos] == '\r' && bytes[pos + 1] == '\n') return pos + 2;
    }
    return std::nullopt;
}

// `out` must be a fresh Request: headers are appended, and a Host already in it would count as a
// duplicate.
int parse_head(std::string_view head, Request& out, std::string& error) {
    std::vector<std::string_view> lines;
    while (!head.empty()) {
        auto nl = head.find('\n');
        std::string_view line = head.substr(0, nl);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.push_back(line);
        if (nl == std::string_view::npos) break;
        head.remove_prefix(nl + 1);
    }
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    if (lines.empty()) {
        error = "empty request";
        return 400;
    }

    // request-line = method SP request-target SP HTTP-version
    std::string_view line = lines[0];
    auto sp1 = line.find(' ');
    auto sp2 = sp1 == std::string_view::npos ? sp1 : line.find(' ', sp1 + 1);
    // Exactly two spaces are accepted, so a doubled space or trailing text is refused rather than
    // guessed at.
    if (sp2 == std::string_view::npos || line.find(' ', sp2 + 1) != std::string_view::npos) {
        error = "malformed request line";
        return 400;
    }
    std::string_view method = line.substr(0, sp1), target = line.substr(sp1 + 1, sp2 - sp1 - 1),
                     version = line.substr(sp2 + 1);
    if (!is_token(method) || target.empty() || target.front() != '/') {
        error = "malformed request line";
        return 400;
    }
    if (version == "HTTP/1.1") {
        out.minor_version = 1;
    } else if (version == "HTTP/1.0") {
        out.minor_version = 0;
    } else {
        error = "only HTTP/1.0 and HTTP/1.1 are spoken here";
        return 505;
    }
    // The cast matters where char is signed: bytes from 0x80 up would be negative and fall under
    // 0x20, though they are let through here.
    for (char c : target)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) {
            error = "malformed request target";
            return 400;
        }
    out.method = method;
    out.target = target;
    auto fragment = target.find('#');
    if (fragment != std::string_view::npos) target = target.substr(0, fragment);
    auto q = target.find('?');
    // Decoded only after the cuts at '#' and '?', so "%3F" becomes a '?' inside the path instead
    // of starting the query.
    out.path = percent_decode(target.substr(0, q), false);
    out.query = q == std::string_view::npos ? "" : std::string(target.substr(q + 1));

    std::optional<std::uint64_t> length;
    bool chunked_or_other = false;
    // HTTP/1.0 closes by default and HTTP/1.1 stays open; a Connection header below can change
    // either.
    out.close = out.minor_version == 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        std::string_view l = lines[i];
        auto colon = l.find(':');
        // No folded lines, no whitespace before the colon (a classic smuggling vector).
        if (colon == std::string_view::npos || !is_token(l.substr(0, colon))) {
            error = "malformed header line";
            return 400;
        }
        std::string name = lower(l.substr(0, colon));
        std::string_view value = trim(l.substr(colon + 1));
        if (name == "content-length") {
            // At most 19 digits: the largest such number is below 2^64, so stoull cannot overflow
            // and throw.
            if (value.empty() || value.size() > 19 || value.find_first_not_of("0123456789") != std::string_view::npos) {
                error = "malformed Content-Length";
                return 400;
            }
            std::uint64_t n = std::stoull(std::string(value));
            // Repeats of the same length are tolerated; two different ones would leave it unclear
            // where the body ends.
            if (length && *length != n) {
                error = "conflicting Content-Length headers";
                return 400;
            }
            length = n;
        } else if (name == "host") {
            // Which of two would name the server is anyone's guess: the protocol refuses both.
            if (out.header("host")) {
                error = "more than one Host header";
                return 400;
            }
        } else if (name == "transfer-encoding") {
            // Only noted here and refused after the loop, so a malformed header further down still
            // gets its 400 first.
            chunked_or_other = true;
        } else if (name == "connection") {
            if (lists(value, "close")) out.close = true;
            if (out.minor_version == 0 && lists(value, "keep-alive")) out.close = false;
        } else if (name == "expect") {
            if (lower(value) != "100-continue") {
                error = "unsupported expectation";
                return 417;
            }
            out.expects_continue = true;
        }
        // Appended after the checks above, which is why the Host test sees only earlier lines.
        out.headers.emplace_back(std::move(name), std::string(value));
    }
    if (chunked_or_other) {
        error = "request bodies need a Content-Length";
        return 411;
    }
    out.content_length = length.value_or(0);
    return 0;
}

// An explicit name beats "*" wherever it stands: "gzip;q=0, *" refuses gzip but takes br. Neither
// present means false.
bool accepts_coding(std::string_view accept_encoding, std::string_view coding) {
    std::optional<bool> named, any;
    while (!accept_encoding.empty()) {
        auto comma = accept_encoding.find(',');
        std::string_view item = accept_encoding.substr(0, comma);
        accept_encoding = comma == std::string_view::npos ? std::string_view() : accept_encoding.substr(comma + 1);
        auto semicolon = item.find(';');
        std::string name = lower(trim(item.substr(0, semicolon)));
        bool wanted = true;  // no weight: 1
        if (semicolon != std::string_view::npos) {
            std::string parameter = lower(trim(item.substr(semicolon + 1)));
            if (parameter.rfind("q=", 0) == 0) wanted = std::strtod(parameter.c_str() + 2, nullptr) > 0;
        }
        if (name == coding) named = wanted;
        else if (name == "*") any = wanted;
    }
    return named.value_or(any.value_or(false));
}

// One pass, so output is never decoded again: "%2541" becomes "%41". An incomplete or non-hex
// escape is kept as it stands, as in "100%".
std::string percent_decode(std::string_view text, bool plus_is_space) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 &&
            hex_value(text[i + 2]) >= 0) {
            out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
            i += 2;
        } else if (c == '+' && plus_is_space) {
            out += ' ';
        } else {
            out += c;
        }
    }
    return out;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t i = 0, n = text.size();
    while (i < n) {
        auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t extra;
        std::uint32_t cp;
        // Lead bytes 0xc0 and 0xc1 could only start overlong forms, and those above 0xf4 only code
        // points past 0x10ffff, so they fall through to the refusal.
        if (c >= 0xc2 && c <= 0xdf) {
            extra = 1;
            cp = c & 0x1f;
        } else if (c >= 0xe0 && c <= 0xef) {
            extra = 2;
            cp = c & 0x0f;
        } else if (c >= 0xf0 && c <= 0xf4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // The last continuation byte sits at i + extra, so a sequence cut off by the end of the
        // text is invalid.
        if (i + extra >= n) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            auto cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xc0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3f);
        }
        // Refuses what the lead byte alone cannot rule out: overlong forms, surrogates and values
        // past the Unicode range. For example, ED A0 80 adds up to 0xd800, and F4 90 80 80 to
        // 0x110000.
        if ((extra == 2 && cp < 0x800) || (extra == 3 && (cp < 0x10000 || cp > 0x10ffff)) || (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

}  // namespace shell::http
