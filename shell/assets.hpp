#pragma once
// The web user interface's files, embedded at build time (gzip-compressed), served by exact key.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "shell/json.hpp"

namespace shell {

struct Asset {
    std::string_view key;        // path below the app's origin, without a leading "/": "index.html"
    std::string_view mime_type;
    const unsigned char* gzip_data;
    std::size_t gzip_size;
    std::size_t size;            // uncompressed size
};

// The generated table (assets_data.cpp).
const Asset* embedded_assets(std::size_t& count);

// Looks up a request path ("/", "/index.html", "/assets/app.js?x=1") by exact key;
// "/" and "" mean "index.html". Nothing is read from the file system.
const Asset* find_asset(std::string_view request_path);

// Uncompressed bytes of an asset: decompressed on first use into one copy that every later
// request shares, kept as long as the process runs.
std::string_view asset_bytes(const Asset& asset);

// The Content-Security-Policy both front ends send with the interface's HTML pages: the
// manifest's security "csp" when it is a text, else a default. A `media_origin` (the desktop
// window's media server) is added to the sources of media, and of nothing else.
std::string content_security_policy(const json& security, const std::string& media_origin = "");

}  // namespace shell
