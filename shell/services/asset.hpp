#pragma once
// Local files served to the pages (the media player, the duration probe), with HTTP Range.
//
// Address: "/asset/" followed by the file's absolute path, percent-encoded as one component
// (encodeURIComponent(path)). Browser front end: http://127.0.0.1:PORT/asset/<encoded>?token=T
// (the token is required, as for every route). Desktop front end: its media server's
// http://127.0.0.1:PORT/asset/<encoded>?token=T, which media elements play (see
// desktop/media_server.hpp), and lexora-app://localhost/asset/<encoded> for the page's fetches.
// Only regular files inside the manifest's asset scope are served; folders are never listed.
// Every answer carries "Content-Security-Policy: sandbox" and "X-Content-Type-Options: nosniff":
// a file from disk never runs as a document of the application.
// A Range "bytes=a-b", "bytes=a-" or "bytes=-n" is answered 206 with Content-Range (the first
// satisfiable range of a set, at most kMaxRangeBytes per answer; players ask again for the rest),
// an unsatisfiable one 416 with "bytes */SIZE"; without Range, or with one in another unit or
// one that does not parse, the whole file is answered 200 (see byte_range.hpp). Both front ends
// send the file in pieces as the page takes them, so no answer holds a file in memory.
// The cap on a range answer still matters: the app scheme of the desktop front end has no flow
// control (WebKit reads an answer's stream to its end as fast as it can), so an open range such as
// the player's "bytes=0-" would push the whole recording ahead into the web process; capped, the
// player reads ahead one part at a time and a seek drops at most one part.
#include <filesystem>
#include <string>
#include <vector>

#include "shell/permissions.hpp"
#include "shell/serve/serve_frontend.hpp"  // HttpRequest, HttpResponse

namespace shell::services {

inline constexpr const char* kAssetPrefix = "/asset/";
inline constexpr std::size_t kMaxRangeBytes = 4 << 20;

// Answers one request for a file. `decoded_path` is the absolute path after percent-decoding.
// The answer's body is the open file's region (HttpResponse::file), not yet read; the file stays
// open as long as a copy of the region lives.
HttpResponse answer_local_file(const std::string& decoded_path, const std::string& range,
                               const std::vector<PathPattern>& scope);

std::string percent_decode(const std::string& text);
std::string media_type_of(const std::filesystem::path& path);

}  // namespace shell::services
