#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>

#include "shell/desktop/desktop_frontend.hpp"
#include "shell/services/asset.hpp"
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
        {".ogg", "audio/ogg"},   {".oga", "audio/ogg"},        {".opus", "audio/ogg"}, {".flac", "audio/flac"},
        {".weba", "audio/webm"}, {".webm", "video/webm"},      {".mp4", "video/mp4"},  {".m4v", "video/mp4"},
        {".mov", "video/quicktime"}, {".mkv", "video/x-matroska"}, {".png", "image/png"}, {".jpg", "image/jpeg"},
        {".jpeg", "image/jpeg"}, {".svg", "image/svg+xml"},    {".txt", "text/plain"}};
    std::string ext = path.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    auto it = types.find(ext);
    return it == types.end() ? "application/octet-stream" : it->second;
}

namespace {

HttpResponse plain(int status, const std::string& text) {
    HttpResponse r;
    r.status = status;
    r.content_type = "text/plain";
    r.body = text;
    r.headers = {{"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}};
    return r;
}

// Parses one "bytes=" range against the size. Nothing when the header is not a byte range
// (then the whole file is answered); {start > end} when unsatisfiable.
std::optional<std::pair<std::uint64_t, std::uint64_t>> parse_range(const std::string& header, std::uint64_t size,
                                                                   bool& unsatisfiable) {
    unsatisfiable = false;
    std::string h = header;
    h.erase(std::remove_if(h.begin(), h.end(), [](char c) { return c == ' ' || c == '\t'; }), h.end());
    if (h.rfind("bytes=", 0) != 0) return std::nullopt;
    std::string range = h.substr(6);
    range = range.substr(0, range.find(','));  // the first range only
    auto dash = range.find('-');
    if (dash == std::string::npos) return std::nullopt;
    std::string a = range.substr(0, dash), b = range.substr(dash + 1);
    auto number = [](const std::string& s, std::uint64_t& out) {
        if (s.empty() || s.size() > 19 || s.find_first_not_of("0123456789") != std::string::npos) return false;
        out = std::stoull(s);
        return true;
    };
    std::uint64_t start = 0, end = 0;
    if (a.empty()) {  // the last n bytes
        std::uint64_t n;
        if (!number(b, n)) return std::nullopt;
        if (n == 0 || size == 0) {
            unsatisfiable = true;
            return std::nullopt;
        }
        start = n >= size ? 0 : size - n;
        end = size - 1;
    } else {
        if (!number(a, start)) return std::nullopt;
        if (b.empty()) {
            end = size ? size - 1 : 0;
        } else {
            if (!number(b, end) || end < start) return std::nullopt;
            if (end >= size) end = size ? size - 1 : 0;
        }
        if (start >= size) {
            unsatisfiable = true;
            return std::nullopt;
        }
    }
    return std::make_pair(start, end);
}

bool read_at(int fd, std::uint64_t offset, std::size_t length, std::string& out) {
    out.resize(length);
    std::size_t done = 0;
    while (done < length) {
        ssize_t n = ::pread(fd, out.data() + done, length - done, static_cast<off_t>(offset + done));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    return true;
}

}  // namespace

HttpResponse serve_local_file(const std::string& decoded_path, const std::string& range,
                              const std::vector<PathPattern>& scope) {
    fs::path path = decoded_path;
    if (decoded_path.empty() || !path.is_absolute() || decoded_path.find('\0') != std::string::npos)
        return plain(400, "the address must name an absolute file path");
    path = normalize_absolute(path);
    bool allowed = std::any_of(scope.begin(), scope.end(), [&](const PathPattern& p) { return p.matches(path); });
    if (!allowed) return plain(403, "the file is outside the asset scope");
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return plain(errno == EACCES ? 403 : 404, "not found");
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return plain(404, "not found");  // folders, devices and pipes are never served
    }
    std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
    HttpResponse r;
    r.content_type = media_type_of(path);
    r.headers = {{"Accept-Ranges", "bytes"}, {"Cache-Control", "no-store"}, {"X-Content-Type-Options", "nosniff"}};
    bool unsatisfiable = false;
    auto span = range.empty() ? std::nullopt : parse_range(range, size, unsatisfiable);
    if (unsatisfiable) {
        ::close(fd);
        HttpResponse e = plain(416, "range not satisfiable");
        e.headers.emplace_back("Content-Range", "bytes */" + std::to_string(size));
        return e;
    }
    std::uint64_t start = 0, length = size;
    if (span) {
        start = span->first;
        length = std::min<std::uint64_t>(span->second - span->first + 1, kMaxRangeBytes);
        r.status = 206;
        r.headers.emplace_back("Content-Range", "bytes " + std::to_string(start) + "-" + std::to_string(start + length - 1) +
                                                    "/" + std::to_string(size));
    }
    bool ok = read_at(fd, start, static_cast<std::size_t>(length), r.body);
    ::close(fd);
    if (!ok) return plain(500, "cannot read the file");
    return r;
}

void install_asset_routes(App& app) {
    auto scope = std::make_shared<std::vector<PathPattern>>();
    PathVariables vars = path_variables(app.paths());
    const json& security = app.manifest().security;
    json patterns = security.contains("assetScope") ? security["assetScope"] : json::array();
    for (const json& p : patterns)
        if (p.is_string()) scope->emplace_back(p.get<std::string>(), vars, false);

    std::size_t prefix = std::string(kAssetPrefix).size();
    if (is_serve_frontend(app.frontend())) {
        // The server has already percent-decoded the path.
        add_route(app.frontend(), kAssetPrefix, [scope, prefix](const HttpRequest& req) {
            return serve_local_file(req.path.substr(prefix), req.range, *scope);
        });
    } else if (is_desktop_frontend(app.frontend())) {
        add_desktop_route(app.frontend(), kAssetPrefix, [scope, prefix](const HttpRequest& req) {
            return serve_local_file(percent_decode(req.path.substr(prefix)), req.range, *scope);
        });
    }
}

}  // namespace shell::services
