#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <mutex>
#include <variant>

#include "shell/desktop/desktop_frontend.hpp"
#include "shell/services/asset.hpp"
#include "shell/services/byte_range.hpp"
#include "shell/services/register.hpp"

namespace shell::services {

namespace fs = std::filesystem;

std::string percent_decode(const std::string& text) {
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
            out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string media_type_of(const fs::path& path) {
    static const std::map<std::string, std::string> types = {
        {".mp3", "audio/mpeg"},  {".wav", "audio/wav"},        {".m4a", "audio/mp4"},  {".aac", "audio/aac"},
        {".ogg", "audio/ogg"},   {".oga", "audio/ogg"},        {".opus", "audio/ogg"}, {".opic", "audio/ogg"},
        {".m4b", "audio/mp4"},   {".flac", "audio/flac"},
        {".weba", "audio/webm"}, {".webm", "video/webm"},      {".mp4", "video/mp4"},  {".m4v", "video/mp4"},
        {".mov", "video/quicktime"}, {".mkv", "video/x-matroska"}, {".png", "image/png"}, {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"}, {".svg", "image/svg+xml"},    {".txt", "text/plain"}};
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    auto it = types.find(ext);
    return it == types.end() ? "application/octet-stream" : it->second;
}

namespace {

// Headers of every answer for a local file. A file from disk is never a document of the
// application: opened on its own (an SVG or HTML file, say), it runs in a sandbox with a unique
// origin and no script, so it can neither read the page's token nor call commands; and its type
// is what its name says, never sniffed from its bytes.
HeaderList local_file_headers() {
    return {{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}, {"Content-Security-Policy", "sandbox"}};
}

HttpResponse plain(int status, const std::string& text) {
    HttpResponse r;
    r.status = status;
    r.content_type = "text/plain";
    r.body = text;
    r.headers = local_file_headers();
    return r;
}

}  // namespace

namespace {

/** A local file found in the scope and opened: what an answer is made of. */
struct OpenedLocalFile {
    std::shared_ptr<const OpenFile> file;
    std::uint64_t size = 0;
};

/** Opens the regular file at `path` for reading; an answer that refuses it when it cannot be served. */
std::variant<OpenedLocalFile, HttpResponse> open_regular_file(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return plain(errno == EACCES ? 403 : 404, "not found");
    auto file = std::make_shared<const OpenFile>(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return plain(404, "not found");  // folders, devices and pipes are never served
    return OpenedLocalFile{file, static_cast<std::uint64_t>(st.st_size)};
}

/** The file the page named, when it is an absolute path inside the scope that names a regular file. */
std::variant<OpenedLocalFile, HttpResponse> open_local_file(const std::string& decoded_path, const std::vector<PathPattern>& scope,
                                                            fs::path& path) {
    path = decoded_path;
    if (decoded_path.empty() || !path.is_absolute() || decoded_path.find('\0') != std::string::npos)
        return plain(400, "the address must name an absolute file path");
    path = normalize_absolute(path);
    bool allowed = std::any_of(scope.begin(), scope.end(), [&](const PathPattern& p) { return p.matches(path); });
    if (!allowed) return plain(403, "the file is outside the asset scope");
    return open_regular_file(path);
}

/** Answers `range` of an opened file as `content_type`. */
HttpResponse answer_opened_file(const OpenedLocalFile& opened, const std::string& content_type, const std::string& range,
                                std::uint64_t max_part) {
    const std::uint64_t size = opened.size;
    ByteRange span = range.empty() ? ByteRange{} : parse_byte_range(range, size);
    if (span.kind == ByteRange::Kind::Unsatisfiable) {
        HttpResponse e = plain(416, "range not satisfiable");
        e.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        return e;
    }
    HttpResponse r;
    r.content_type = content_type;
    r.headers = local_file_headers();
    r.headers.emplace_back("Accept-Ranges", "bytes");
    FileRegion region{opened.file, 0, size};
    if (span.kind == ByteRange::Kind::Part) {
        region.offset = span.first;
        region.length = std::min<std::uint64_t>(span.last - span.first + 1, max_part);
        r.status = 206;
        r.headers.emplace_back("Content-Range", "bytes " + std::to_string(region.offset) + "-" +
                                                    std::to_string(region.offset + region.length - 1) + "/" +
                                                    std::to_string(size));
    }
    r.file = region;
    return r;
}

/** What the window's media engine is handed in place of the files it plays badly (see set_engine_media_adapter). */
struct EngineMediaAdapterHolder {
    std::mutex mutex;
    EngineMediaAdapter adapter;
};

}  // namespace

HttpResponse answer_local_file(const std::string& decoded_path, const std::string& range,
                               const std::vector<PathPattern>& scope, std::uint64_t max_part) {
    fs::path path;
    auto opened = open_local_file(decoded_path, scope, path);
    if (auto* refused = std::get_if<HttpResponse>(&opened)) return std::move(*refused);
    return answer_opened_file(std::get<OpenedLocalFile>(opened), media_type_of(path), range, max_part);
}

HttpResponse answer_engine_media(const std::string& decoded_path, const std::string& range, const std::vector<PathPattern>& scope,
                                 const EngineMediaAdapter& adapter) {
    fs::path path;
    auto opened = open_local_file(decoded_path, scope, path);
    if (auto* refused = std::get_if<HttpResponse>(&opened)) return std::move(*refused);
    const auto& source = std::get<OpenedLocalFile>(opened);
    if (adapter) {
        if (std::optional<EngineMediaCopy> copy = adapter(path, source.file->fd)) {
            // (a copy that went meanwhile is no reason to fail: the file itself is served)
            auto copied = open_regular_file(copy->path);
            if (auto* ready = std::get_if<OpenedLocalFile>(&copied)) return answer_opened_file(*ready, copy->content_type, range, kWholeRange);
        }
    }
    return answer_opened_file(source, media_type_of(path), range, kWholeRange);
}

void set_engine_media_adapter(App& app, EngineMediaAdapter adapter) {
    auto holder = app.try_state<EngineMediaAdapterHolder>();
    if (!holder) return;  // no desktop media route to adapt
    std::lock_guard lock(holder->mutex);
    holder->adapter = std::move(adapter);
}

void install_asset_routes(App& app) {
    auto scope = std::make_shared<std::vector<PathPattern>>();
    PathVariables vars = path_variables(app.paths());
    const json& security = app.manifest().security;
    json patterns = security.contains("assetScope") ? security["assetScope"] : json::array();
    for (const json& p : patterns)
        if (p.is_string()) scope->emplace_back(p.get<std::string>(), vars, false);

    // Both front ends stream the answer's file region themselves. Their HTTP servers have already
    // percent-decoded the path and answer ranges whole; the app scheme has not, and caps them.
    std::size_t prefix = std::string(kAssetPrefix).size();
    HttpRoute decoded = [scope, prefix](const HttpRequest& req) {
        return answer_local_file(req.path.substr(prefix), req.range, *scope);
    };
    if (is_serve_frontend(app.frontend())) {
        add_route(app.frontend(), kAssetPrefix, decoded);
    } else if (is_desktop_frontend(app.frontend())) {
        // What media elements play: the file, or the copy the engine plays better.
        auto holder = std::make_shared<EngineMediaAdapterHolder>();
        app.manage(holder);
        add_desktop_media_route(app.frontend(), kAssetPrefix, [scope, prefix, holder](const HttpRequest& req) {
            EngineMediaAdapter adapter;
            {
                std::lock_guard lock(holder->mutex);
                adapter = holder->adapter;
            }
            return answer_engine_media(req.path.substr(prefix), req.range, *scope, adapter);
        });
        add_desktop_route(app.frontend(), kAssetPrefix, [scope, prefix](const HttpRequest& req) {
            return answer_local_file(percent_decode(req.path.substr(prefix)), req.range, *scope, kMaxRangeBytes);
        });
    }
}

}  // namespace shell::services
