#include "shell/assets.hpp"

#include <zlib.h>

#include <map>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace shell {

const Asset* find_asset(std::string_view path) {
    if (auto q = path.find_first_of("?#"); q != std::string_view::npos) path = path.substr(0, q);
    while (!path.empty() && path.front() == '/') path.remove_prefix(1);
    if (path.empty()) path = "index.html";
    std::size_t count = 0;
    const Asset* table = embedded_assets(count);
    for (std::size_t i = 0; i < count; ++i)
        if (table[i].key == path) return &table[i];
    return nullptr;
}

namespace {

std::string decompress(const Asset& asset) {
    std::string out(asset.size, '\0');
    z_stream zs{};
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK) throw std::runtime_error("inflateInit2 failed");
    zs.next_in = const_cast<Bytef*>(asset.gzip_data);
    zs.avail_in = static_cast<uInt>(asset.gzip_size);
    zs.next_out = reinterpret_cast<Bytef*>(out.data());
    zs.avail_out = static_cast<uInt>(out.size());
    int rc = inflate(&zs, Z_FINISH);
    inflateEnd(&zs);
    if (rc != Z_STREAM_END) throw std::runtime_error("embedded asset is corrupt: " + std::string(asset.key));
    return out;
}

}  // namespace

std::string_view asset_bytes(const Asset& asset) {
    static std::mutex mutex;
    static std::map<const Asset*, std::string> decompressed;  // nodes never move: views stay valid
    std::lock_guard lock(mutex);
    auto it = decompressed.find(&asset);
    if (it == decompressed.end()) it = decompressed.emplace(&asset, decompress(asset)).first;
    return it->second;
}

namespace {

// Where a policy's directive sits: its name starts at `at`, its sources end at `end` (the ';'
// after them, or the policy's end).
struct DirectiveSpan {
    std::size_t at, end;
};

std::optional<DirectiveSpan> find_directive(const std::string& policy, const std::string& name) {
    for (std::size_t start = 0; start < policy.size();) {
        std::size_t end = std::min(policy.find(';', start), policy.size());
        std::size_t at = policy.find_first_not_of(" \t", start);
        std::size_t after = at + name.size();
        if (at < end && policy.compare(at, name.size(), name) == 0 &&
            (after == end || policy[after] == ' ' || policy[after] == '\t'))
            return DirectiveSpan{at, end};
        start = end + 1;
    }
    return std::nullopt;
}

// The policy with `origin` added to the sources media may load from, and to nothing else.
std::string with_media_origin(std::string policy, const std::string& origin) {
    if (auto media = find_directive(policy, "media-src")) {
        std::size_t end = policy.find_last_not_of(" \t", media->end - 1) + 1;
        return policy.insert(end, " " + origin);
    }
    // Without a media directive the default one governs media; media keep its sources.
    auto fallback = find_directive(policy, "default-src");
    if (!fallback) return policy;  // media may come from anywhere already
    std::string sources = policy.substr(fallback->at + 11, fallback->end - fallback->at - 11);  // after "default-src"
    while (!policy.empty() && (policy.back() == ' ' || policy.back() == ';')) policy.pop_back();
    return policy + "; media-src" + sources + " " + origin;
}

}  // namespace

std::string content_security_policy(const json& security, const std::string& media_origin) {
    std::string policy = security.contains("csp") && security["csp"].is_string()
                             ? security["csp"].get<std::string>()
                             : "default-src 'self'; connect-src 'self' data:; img-src 'self' data: blob:; "
                               "media-src 'self' blob:; style-src 'self' 'unsafe-inline'";
    return media_origin.empty() ? policy : with_media_origin(policy, media_origin);
}

}  // namespace shell
