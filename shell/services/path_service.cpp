// Service "path": folders and path text.
//   resolve_directory {directory, path?} → the folder named by `directory` ("AppConfig",
//       "AppData", "AppLocalData", "AppCache", "AppLog", "Home", "Config", "Data", "LocalData",
//       "Cache", "Document", "Download", "Desktop", "Picture", "Audio", "Video", "Public",
//       "Template", "Temp", "Runtime", or the matching number), joined with `path` when given
//   join {paths: [..]} → the parts joined (an absolute part starts over)
//   dirname {path}, basename {path, ext?}, extname {path} (without the dot)
//   normalize {path} → "." and ".." removed lexically   resolve {paths: [..]} → absolute, normalised
//   is_absolute {path} → bool
#include <unistd.h>

#include <filesystem>

#include "shell/permissions.hpp"
#include "shell/services/register.hpp"
#include "shell/services/service.hpp"

namespace shell::services {

namespace fs = std::filesystem;

namespace {

std::vector<std::string> path_list(Call& c) {
    json v = arg_value(c, "paths");
    if (!v.is_array()) invalid_arg(c, "paths", "invalid type: expected a list of strings");
    std::vector<std::string> out;
    for (auto& p : v) {
        if (!p.is_string()) invalid_arg(c, "paths", "invalid type: expected a list of strings");
        out.push_back(p.get<std::string>());
    }
    return out;
}

std::string strip_trailing_slash(std::string s) {
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return s;
}

std::string normalized_text(const fs::path& p) {
    std::string s = p.lexically_normal().string();
    if (s.empty()) return ".";
    return strip_trailing_slash(s);
}

}  // namespace

void register_path_service(App& app) {
    Service s("path");
    s.op("resolve_directory", [](Call& c) -> json {
        json dir = arg_value(c, "directory");
        auto base = base_directory(c.app.paths(), dir);
        if (!base || base->empty()) throw ServiceError("unknown path: the folder " + dir.dump() + " is not known on this system");
        fs::path out = *base;
        if (auto rest = opt_string(c, "path"); rest && !rest->empty()) out /= *rest;
        return normalized_text(out);
    });
    s.op("join", [](Call& c) -> json {
        fs::path out;
        for (auto& part : path_list(c))
            if (!part.empty()) out /= part;
        return normalized_text(out);
    });
    s.op("dirname", [](Call& c) -> json {
        fs::path p = strip_trailing_slash(arg_string(c, "path"));
        if (!p.has_parent_path() || p == p.root_path()) throw ServiceError("Couldn't get the parent directory");
        return p.parent_path().string();
    });
    s.op("basename", [](Call& c) -> json {
        fs::path p = strip_trailing_slash(arg_string(c, "path"));
        std::string name = p.filename().string();
        if (name.empty() || name == "/" || name == "..") throw ServiceError("Couldn't get the basename");
        if (auto ext = opt_string(c, "ext"); ext && !ext->empty() && name.size() > ext->size() &&
                                             name.compare(name.size() - ext->size(), ext->size(), *ext) == 0)
            name.resize(name.size() - ext->size());
        return name;
    });
    s.op("extname", [](Call& c) -> json {
        fs::path p = arg_string(c, "path");
        std::string ext = p.extension().string();
        if (ext.size() < 2) throw ServiceError("Couldn't get the extension of the file");
        return ext.substr(1);
    });
    s.op("normalize", [](Call& c) -> json { return normalized_text(arg_string(c, "path")); });
    s.op("resolve", [](Call& c) -> json {
        fs::path out = fs::current_path();
        for (auto& part : path_list(c))
            if (!part.empty()) out /= part;
        return normalize_absolute(out).string();
    });
    s.op("is_absolute", [](Call& c) -> json { return fs::path(arg_string(c, "path")).is_absolute(); });
    s.install(app);
}

}  // namespace shell::services
