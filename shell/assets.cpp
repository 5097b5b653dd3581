#include "shell/assets.hpp"

#include <zlib.h>

#include <map>
#include <mutex>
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

std::string content_security_policy(const json& security) {
    if (security.contains("csp") && security["csp"].is_string()) return security["csp"];
    return "default-src 'self'; connect-src 'self' data:; img-src 'self' data: blob:; media-src 'self' blob:; "
           "style-src 'self' 'unsafe-inline'";
}

}  // namespace shell
