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
// satisfiable range of a set), an unsatisfiable one 416 with "bytes */SIZE"; without Range, or
// with one in another unit or one that does not parse, the whole file is answered 200 (see
// byte_range.hpp). Both front ends send the file in pieces as the page takes them, so no answer
// holds a file in memory.
// The HTTP servers answer a range whole: an open range "bytes=N-" runs to the end of the file,
// since WebKit's media source takes the end of a range answer for the end of the file (a cut
// answer ends playback there), and they send each piece only once the reader has taken the last.
// The app scheme caps a range answer at kMaxRangeBytes: WebKit reads a scheme answer's stream
// to its end as fast as it can, with no regard for the page taking it, so an open range would
// push the whole file ahead into the web process; the page's own fetches ask again for the rest.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/permissions.hpp"
#include "shell/serve/serve_frontend.hpp"  // HttpRequest, HttpResponse

namespace shell::services {

inline constexpr const char* kAssetPrefix = "/asset/";
inline constexpr std::size_t kMaxRangeBytes = 4 << 20;

inline constexpr std::uint64_t kWholeRange = UINT64_MAX;

// Answers one request for a file. `decoded_path` is the absolute path after percent-decoding;
// `max_part`: the most bytes a range answer carries (kMaxRangeBytes on the app scheme).
// The answer's body is the open file's region (HttpResponse::file), not yet read; the file stays
// open as long as a copy of the region lives.
HttpResponse answer_local_file(const std::string& decoded_path, const std::string& range,
                               const std::vector<PathPattern>& scope, std::uint64_t max_part = kWholeRange);

/** A copy of a local file that the desktop window's media engine plays in its place: its path and type. */
struct EngineMediaCopy {
    std::filesystem::path path;
    std::string content_type;
};

/**
 * Given a file a media element asked for (its normalized path, and the file opened for reading),
 * the copy to hand the engine in its place, or nothing to hand it the file itself. Called on the
 * media server's threads, once for each request; it may take a while to make a copy.
 */
using EngineMediaAdapter = std::function<std::optional<EngineMediaCopy>(const std::filesystem::path& file, int fd)>;

/**
 * Answers a media element's request as answer_local_file does (scope, ranges, headers), except
 * that what `adapter` names is served in the file's place (without the scope, which the file
 * passed); the file itself when the adapter names nothing or its copy cannot be opened.
 */
HttpResponse answer_engine_media(const std::string& decoded_path, const std::string& range, const std::vector<PathPattern>& scope,
                                 const EngineMediaAdapter& adapter);

/** Sets the adapter of the desktop window's media route (install_asset_routes made it); nothing on the browser front end. */
void set_engine_media_adapter(App& app, EngineMediaAdapter adapter);

std::string percent_decode(const std::string& text);
std::string media_type_of(const std::filesystem::path& path);

}  // namespace shell::services
