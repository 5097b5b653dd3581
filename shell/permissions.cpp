/*
 * Decides whether a page's call to a service command may run. The manifest's capabilities are
 * compiled once into a table of granted keys and path and address patterns, and
 * install_permission_check hooks that table into the application. For each call, check() tests the
 * grant first, then brings the path or address into one canonical form and compares it with the
 * patterns. An empty result means the call may go on; a string is the refusal text.
 */
#include "shell/permissions.hpp"

#include <curl/curl.h>
#include <glib.h>

#include <algorithm>
#include <stdexcept>

namespace shell {

namespace fs = std::filesystem;

// ---- folders ----

namespace {

fs::path special_dir(GUserDirectory which, const fs::path& home, const char* fallback) {
    // GLib returns null for a folder that is not configured; the fallback below the home folder
    // then applies.
    if (const char* dir = g_get_user_special_dir(which); dir && *dir == '/') return dir;
    return home / fallback;
}

}  // namespace

// Names a scope pattern may use with a leading "$". The parent_path() entries rely on each
// application folder being the XDG folder plus exactly one element: "/home/u/.config/app" gives
// "/home/u/.config".
PathVariables path_variables(const AppPaths& p) {
    PathVariables v;
    v["APPCONFIG"] = p.config;
    v["APPDATA"] = p.data;
    v["APPLOCALDATA"] = p.local_data;
    v["APPCACHE"] = p.cache;
    v["APPLOG"] = p.log;
    v["HOME"] = p.home;
    v["TEMP"] = p.temp;
    // The XDG folders that hold the application folders: their parents.
    v["CONFIG"] = p.config.parent_path();
    v["DATA"] = p.data.parent_path();
    v["LOCALDATA"] = p.local_data.parent_path();
    v["CACHE"] = p.cache.parent_path();
    v["DOCUMENT"] = special_dir(G_USER_DIRECTORY_DOCUMENTS, p.home, "Documents");
    v["DOWNLOAD"] = special_dir(G_USER_DIRECTORY_DOWNLOAD, p.home, "Downloads");
    return v;
}

// Accepts a name or its number, so 6 and "Document" give the same folder. An unknown name or
// number, or another JSON type, gives nullopt, which resolve_fs_path turns into an error.
std::optional<fs::path> base_directory(const AppPaths& p, const json& name) {
    // Names, and the numbers pages of other shells use for them.
    static const std::map<int, std::string> numbers = {
        {1, "Audio"},     {2, "Cache"},      {3, "Config"},    {4, "Data"},      {5, "LocalData"},
        {6, "Document"},  {7, "Download"},   {8, "Picture"},   {9, "Public"},    {10, "Video"},
        {12, "Temp"},     {13, "AppConfig"}, {14, "AppData"},  {15, "AppLocalData"}, {16, "AppCache"},
        {17, "AppLog"},   {18, "Desktop"},   {21, "Home"},     {22, "Runtime"},  {23, "Template"}};
    std::string key;
    if (name.is_number_integer()) {
        auto it = numbers.find(name.get<int>());
        if (it == numbers.end()) return std::nullopt;
        key = it->second;
    } else if (name.is_string()) {
        key = name.get<std::string>();
    } else {
        return std::nullopt;
    }
    if (key == "AppConfig") return p.config;
    if (key == "AppData") return p.data;
    if (key == "AppLocalData") return p.local_data;
    if (key == "AppCache") return p.cache;
    if (key == "AppLog") return p.log;
    if (key == "Home") return p.home;
    if (key == "Temp") return p.temp;
    if (key == "Config") return p.config.parent_path();
    if (key == "Data") return p.data.parent_path();
    if (key == "LocalData") return p.local_data.parent_path();
    if (key == "Cache") return p.cache.parent_path();
    if (key == "Document") return special_dir(G_USER_DIRECTORY_DOCUMENTS, p.home, "Documents");
    if (key == "Download") return special_dir(G_USER_DIRECTORY_DOWNLOAD, p.home, "Downloads");
    if (key == "Desktop") return special_dir(G_USER_DIRECTORY_DESKTOP, p.home, "Desktop");
    if (key == "Picture") return special_dir(G_USER_DIRECTORY_PICTURES, p.home, "Pictures");
    if (key == "Audio") return special_dir(G_USER_DIRECTORY_MUSIC, p.home, "Music");
    if (key == "Video") return special_dir(G_USER_DIRECTORY_VIDEOS, p.home, "Videos");
    if (key == "Public") return special_dir(G_USER_DIRECTORY_PUBLIC_SHARE, p.home, "Public");
    if (key == "Template") return special_dir(G_USER_DIRECTORY_TEMPLATES, p.home, "Templates");
    if (key == "Runtime") {
        // There is no fallback for the runtime folder: without an absolute value the base is
        // unknown.
        if (const char* r = g_getenv("XDG_RUNTIME_DIR"); r && *r == '/') return fs::path(r);
        return std::nullopt;
    }
    return std::nullopt;
}

// Works on the names alone and drops empty elements and ".", while ".." removes the element before
// it. At the root ".." has nothing to remove: "/a/../../b" becomes "/b". Patterns compare element
// by element, so a path has to pass through here before it is matched.
fs::path normalize_absolute(const fs::path& path) {
    std::vector<std::string> parts;
    for (const auto& element : path) {
        std::string e = element.string();
        if (e.empty() || e == "/" || e == ".") continue;
        if (e == "..") {
            if (!parts.empty()) parts.pop_back();
            continue;
        }
        parts.push_back(e);
    }
    fs::path out = "/";
    for (auto& e : parts) out /= e;
    return out;
}

// Turns a page's path argument into an absolute, normalized path, or throws invalid_argument with
// a text that check() puts into its refusal. Order matters: a file address is decoded first, then
// the base is joined, and ".." is resolved last, so that it acts on the joined path.
fs::path resolve_fs_path(const AppPaths& paths, const json& path, const json& base_dir) {
    if (!path.is_string()) throw std::invalid_argument("the path must be a string");
    std::string text = path.get<std::string>();
    if (text.rfind("file://", 0) == 0) {
        gchar* host = nullptr;
        gchar* file = g_filename_from_uri(text.c_str(), &host, nullptr);
        bool local = file && (!host || std::string(host) == "localhost");
        g_free(host);
        if (!local) {
            g_free(file);
            throw std::invalid_argument("not a local file address: " + text);
        }
        text = file;
        g_free(file);
    }
    if (text.empty()) throw std::invalid_argument("the path is empty");
    // C file functions stop at a NUL, so the path that was checked and the one opened would
    // differ.
    if (text.find('\0') != std::string::npos) throw std::invalid_argument("the path holds a NUL character");
    fs::path p = text;
    if (!base_dir.is_null()) {
        auto base = base_directory(paths, base_dir);
        if (!base) throw std::invalid_argument("unknown base directory " + base_dir.dump());
        if (base->empty()) throw std::invalid_argument("the base directory " + base_dir.dump() + " is unknown on this system");
        p = *base / p;  // an absolute path replaces the base
    }
    if (!p.is_absolute()) throw std::invalid_argument("path must be absolute (or name a base directory): " + text);
    // A relative path with ".." can leave its base here: base "/home/u/docs" with "../x" gives
    // "/home/u/x". The base is therefore no boundary; the scope patterns decide.
    return normalize_absolute(p);
}

// ---- path patterns ----

PathPattern::PathPattern(const std::string& pattern, const PathVariables& variables, bool literal_dot)
    : text_(pattern), literal_dot_(literal_dot) {
    // Split by "/"; an element that is exactly a variable expands to the folder's literal elements.
    std::vector<std::string> raw;
    // "/a/b" splits into "", "a" and "b"; the empty element is skipped below, so doubled and
    // trailing slashes make no difference.
    std::string cur;
    for (char c : pattern) {
        if (c == '/') {
            raw.push_back(cur);
            cur.clear();
        } else {
            cur += c;
        }
    }
    raw.push_back(cur);
    // A leading "$" counts as absolute because the variable expands to a folder, and a leading
    // "**" because it can stand for any run of elements from the root.
    bool absolute = !pattern.empty() && (pattern[0] == '/' || pattern[0] == '$' || pattern.rfind("**", 0) == 0);
    if (!absolute) throw std::runtime_error("a file-system scope pattern must be absolute: " + pattern);
    for (auto& r : raw) {
        if (r.empty() || r == ".") continue;
        if (r[0] == '$') {
            auto it = variables.find(r.substr(1));
            if (it == variables.end()) throw std::runtime_error("unknown variable " + r + " in scope pattern " + pattern);
            // The folder's elements are stored as literals, so a "*" or "?" in a real folder name
            // matches only itself.
            for (const auto& e : normalize_absolute(it->second)) {
                std::string s = e.string();
                if (s == "/" || s.empty()) continue;
                elements_.push_back(Element{false, {Token{Token::Literal, s}}});
            }
            continue;
        }
        // Only an element that is exactly "**" spans folders; inside a longer element the stars
        // act as one.
        if (r == "**") {
            elements_.push_back(Element{true, {}});
            continue;
        }
        Element e;
        for (std::size_t i = 0; i < r.size(); ++i) {
            char c = r[i];
            if (c == '*') {
                while (i + 1 < r.size() && r[i + 1] == '*') ++i;  // "a**b" acts as "a*b"
                e.tokens.push_back(Token{Token::Star, ""});
            } else if (c == '?') {
                e.tokens.push_back(Token{Token::Question, ""});
            } else {
                // Neighbouring plain characters share one token: "ab*c" gives the literal "ab", a
                // star and the literal "c".
                if (e.tokens.empty() || e.tokens.back().kind != Token::Literal) e.tokens.push_back(Token{Token::Literal, ""});
                e.tokens.back().text += c;
            }
        }
        elements_.push_back(std::move(e));
    }
}

bool PathPattern::match_element(const Element& e, const std::string& part) const {
    // With literal_dot_ set, a leading dot has to be written out: "*" and "?ssh" do not match
    // ".ssh", but ".s*" does.
    if (literal_dot_ && !part.empty() && part[0] == '.' &&
        (e.tokens.empty() || e.tokens[0].kind != Token::Literal))
        return false;
    // Wildcard match over tokens (backtracking on stars).
    std::function<bool(std::size_t, std::size_t)> go = [&](std::size_t ti, std::size_t si) -> bool {
        // All tokens are used up, so the name must be used up too; otherwise "a" would match "ab".
        if (ti == e.tokens.size()) return si == part.size();
        const Token& t = e.tokens[ti];
        switch (t.kind) {
            case Token::Literal:
                // si never passes part.size(), as each step advances only over characters it has
                // matched, so compare cannot throw. A remainder shorter than the literal compares
                // unequal.
                return part.compare(si, t.text.size(), t.text) == 0 && go(ti + 1, si + t.text.size());
            case Token::Question:
                return si < part.size() && go(ti + 1, si + 1);
            case Token::Star:
                // Tries the shortest run first. For "*.txt" and "a.b.txt" the tries at 0, 1 and 2
                // fail, and at 3 the rest ".txt" fits, so the star takes "a.b".
                for (std::size_t k = si; k <= part.size(); ++k)
                    if (go(ti + 1, k)) return true;
                return false;
        }
        return false;
    };
    return go(0, 0);
}

// Matches pattern elements from pi on against path elements from si on; both have to end together.
bool PathPattern::match_elements(std::size_t pi, const std::vector<std::string>& parts, std::size_t si) const {
    if (pi == elements_.size()) return si == parts.size();
    const Element& e = elements_[pi];
    if (e.globstar) {
        for (std::size_t k = si; k <= parts.size(); ++k) {
            if (k > si && literal_dot_ && !parts[k - 1].empty() && parts[k - 1][0] == '.') break;
            if (match_elements(pi + 1, parts, k)) return true;
        }
        return false;
    }
    // One ordinary element takes exactly one path element, which is why "*" never crosses a "/".
    return si < parts.size() && match_element(e, parts[si]) && match_elements(pi + 1, parts, si + 1);
}

// Expects a path from normalize_absolute: a ".." left in it would be compared as an ordinary name.
bool PathPattern::matches(const fs::path& normalized) const {
    std::vector<std::string> parts;
    for (const auto& e : normalized) {
        std::string s = e.string();
        if (s == "/" || s.empty()) continue;
        parts.push_back(s);
    }
    return match_elements(0, parts, 0);
}

// ---- address patterns ----

namespace {

// "*" matches any run without `stop` (or any run when stop is 0); "**" any run at all.
bool glob_text(const std::string& p, std::size_t pi, const std::string& s, std::size_t si, char stop) {
    // Plain characters are compared in this loop; a star recurses for each length it could take
    // and settles the result there.
    while (pi < p.size()) {
        if (p[pi] == '*') {
            bool any = pi + 1 < p.size() && p[pi + 1] == '*';
            std::size_t next = pi + (any ? 2 : 1);
            // k runs up to s.size() inclusive, so that a star can take the whole rest or nothing.
            for (std::size_t k = si; k <= s.size(); ++k) {
                if (glob_text(p, next, s, k, stop)) return true;
                if (k < s.size() && !any && stop && s[k] == stop) return false;
            }
            return false;
        }
        if (si >= s.size() || p[pi] != s[si]) return false;
        ++pi;
        ++si;
    }
    return si == s.size();
}

// Rebuilds the address from the parts libcurl parsed, so that patterns meet one fixed spelling.
// User name, password and fragment are left out. Gives nullopt when libcurl rejects the text or a
// scheme, host or port is lacking.
std::optional<std::string> canonical_http_url(const std::string& url) {
    CURLU* u = curl_url();
    if (!u) return std::nullopt;
    std::optional<std::string> out;
    if (curl_url_set(u, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK) {
        char *scheme = nullptr, *host = nullptr, *port = nullptr, *path = nullptr, *query = nullptr;
        curl_url_get(u, CURLUPART_SCHEME, &scheme, 0);
        curl_url_get(u, CURLUPART_HOST, &host, 0);
        // Fills in the scheme's port when the address names none, for example 443 for https. The
        // canonical form therefore carries a port each time, and a pattern has to allow for it.
        curl_url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT);
        curl_url_get(u, CURLUPART_PATH, &path, 0);
        curl_url_get(u, CURLUPART_QUERY, &query, 0);
        if (scheme && host && port) {
            std::string s = std::string(scheme) + "://" + host + ":" + port + (path && *path ? path : "/");
            if (query) s += std::string("?") + query;
            out = s;
        }
        for (char* p : {scheme, host, port, path, query}) curl_free(p);
    }
    curl_url_cleanup(u);
    return out;
}

}  // namespace

// Only the address is made canonical; the pattern is used as written. Because "/" stops a single
// star, "*" covers one path segment and "**" the whole rest.
bool http_url_matches(const std::string& pattern, const std::string& url) {
    auto canonical = canonical_http_url(url);
    if (!canonical) return false;
    std::string scheme = canonical->substr(0, canonical->find(':'));
    // Keeps a broad pattern such as "**" from admitting other schemes that libcurl can parse.
    if (scheme != "http" && scheme != "https") return false;
    return glob_text(pattern, 0, *canonical, 0, '/');
}

bool opener_url_matches(const std::string& pattern, const std::string& url) {
    auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return false;
    // The unsigned type matters: as signed char, the bytes of non-ASCII characters would be
    // negative and count as control characters.
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7f) return false;
    std::string lowered = url;
    // Schemes ignore case, so "MAILTO:Ann" is compared as "mailto:Ann". The rest keeps its case,
    // and the pattern's scheme has to be written in lower case.
    std::transform(lowered.begin(), lowered.begin() + colon, lowered.begin(), [](unsigned char c) { return std::tolower(c); });
    // Stop 0 lets a single star run across slashes, unlike in http_url_matches.
    return glob_text(pattern, 0, lowered, 0, 0);
}

// ---- the table ----

PermissionTable PermissionTable::from_manifest(const json& capabilities, const PathVariables& variables) {
    // A capability of the wrong shape, an unknown variable or a scope entry without its address or
    // path throws, so no partly filled table is returned.
    if (!capabilities.is_array()) throw std::runtime_error("manifest: \"capabilities\" must be an array");
    PermissionTable table;
    for (const json& c : capabilities) {
        if (!c.is_object()) throw std::runtime_error("manifest: a capability must be an object");
        Capability cap;
        cap.identifier = c.value("identifier", "");
        for (const json& w : c.value("windows", json::array())) cap.windows.insert(w.get<std::string>());
        const json permissions = c.value("permissions", json::object());  // items() must not outlive it
        // {"fs": ["rename"]} becomes the key "fs|rename", the same text that check() gets by
        // cutting "plugin:" off the command.
        for (auto& [service, ops] : permissions.items())
            for (const json& op : ops) cap.keys.insert(service + "|" + op.get<std::string>());
        json scopes = c.value("scopes", json::object());
        // Dot names need a literal dot unless the entry sets requireLiteralLeadingDot to false.
        for (const json& s : scopes.value("fs", json::array()))
            cap.fs.emplace_back(s.at("path").get<std::string>(), variables, s.value("requireLiteralLeadingDot", true));
        for (const json& s : scopes.value("http", json::array())) cap.http.push_back(s.at("url").get<std::string>());
        for (const json& s : scopes.value("opener", json::array())) cap.opener.push_back(s.at("url").get<std::string>());
        table.capabilities_.push_back(std::move(cap));
    }
    return table;
}

// Window and key have to stand in the same capability; names are compared whole, without
// wildcards.
bool PermissionTable::granted(const std::string& key, const std::string& window) const {
    for (auto& c : capabilities_)
        if (c.windows.count(window) && c.keys.count(key)) return true;
    return false;
}

bool PermissionTable::fs_allowed(const std::string& key, const fs::path& normalized) const {
    for (auto& c : capabilities_) {
        if (!c.keys.count(key)) continue;
        for (auto& p : c.fs)
            if (p.matches(normalized)) return true;
    }
    return false;
}

bool PermissionTable::http_allowed(const std::string& key, const std::string& url) const {
    for (auto& c : capabilities_) {
        if (!c.keys.count(key)) continue;
        for (auto& p : c.http)
            if (http_url_matches(p, url)) return true;
    }
    return false;
}

bool PermissionTable::opener_allowed(const std::string& key, const std::string& url) const {
    for (auto& c : capabilities_) {
        if (!c.keys.count(key)) continue;
        for (auto& p : c.opener)
            if (opener_url_matches(p, url)) return true;
    }
    return false;
}

std::string refusal_text(const std::string& cmd, const std::string& window, const std::string& reason) {
    return cmd + " not allowed for window `" + window + "`: " + reason;
}

// Runs from the cheapest test to the most specific: command form, grant, then the path or address
// in the arguments. The first failing test supplies the refusal text.
std::optional<std::string> PermissionTable::check(const Invocation& call, const AppPaths& paths) const {
    if (call.cmd.rfind("plugin:", 0) != 0) return std::nullopt;  // the application's own commands
    // 7 is the length of "plugin:"; "plugin:fs|rename" leaves the key "fs|rename", split at the
    // bar further down.
    std::string key = call.cmd.substr(7);
    auto bar = key.find('|');
    if (bar == std::string::npos) return refusal_text(call.cmd, call.window, "not a service command");
    if (!granted(key, call.window)) return refusal_text(call.cmd, call.window, "the command is not granted to this window");
    std::string service = key.substr(0, bar), op = key.substr(bar + 1);
    const json& args = call.args;
    // A missing member, or one asked of something that is no object, comes back as null, so nested
    // lookups need no checks of their own and the type tests below turn null into a refusal.
    auto member = [&](const json& obj, const char* name) -> json {
        if (!obj.is_object()) return json();
        auto it = obj.find(name);
        return it == obj.end() ? json() : *it;
    };
    json options = member(args, "options");

    // base_key names the member of "options" that holds the base directory; when it is absent, the
    // path itself has to be absolute.
    auto check_path = [&](const char* arg, const char* base_key) -> std::optional<std::string> {
        fs::path resolved;
        try {
            resolved = resolve_fs_path(paths, member(args, arg), member(options, base_key));
        } catch (const std::invalid_argument& e) {
            return refusal_text(call.cmd, call.window, std::string("`") + arg + "`: " + e.what());
        }
        if (!fs_allowed(key, resolved))
            return refusal_text(call.cmd, call.window, "path `" + resolved.string() + "` is outside the file-system scope");
        return std::nullopt;
    };

    // For a service or operation without a branch here the grant alone decides, so a new command
    // that takes a path or address needs its own branch.
    if (service == "fs") {
        // These operations skip the path check. The others need a "path" argument, or two for
        // copy_file and rename: a missing one arrives as null and is refused.
        static const std::set<std::string> by_rid = {"write", "ftruncate", "read_text_file_lines_next"};
        if (op == "copy_file" || op == "rename") {
            // Both ends have to lie in scope, each resolved with its own base directory.
            if (auto r = check_path("fromPath", "fromPathBaseDir")) return r;
            if (auto r = check_path("toPath", "toPathBaseDir")) return r;
        } else if (!by_rid.count(op)) {
            if (auto r = check_path("path", "baseDir")) return r;
        }
    } else if (service == "http" && op == "fetch") {
        json url = member(member(args, "clientConfig"), "url");
        if (!url.is_string()) return refusal_text(call.cmd, call.window, "the request names no address");
        if (!http_allowed(key, url.get<std::string>()))
            return refusal_text(call.cmd, call.window, "address `" + url.get<std::string>() + "` is outside the HTTP scope");
    } else if (service == "opener" && op == "open_url") {
        json url = member(args, "url");
        if (!url.is_string()) return refusal_text(call.cmd, call.window, "the call names no address");
        if (!opener_allowed(key, url.get<std::string>()))
            return refusal_text(call.cmd, call.window, "address `" + url.get<std::string>() + "` is outside the opener scope");
    }
    return std::nullopt;
}

// Builds the table once, so later changes to the manifest do not reach it. A malformed manifest
// throws before the check is set.
void install_permission_check(App& app) {
    auto table = std::make_shared<PermissionTable>(
        PermissionTable::from_manifest(app.manifest().capabilities, path_variables(app.paths())));
    // The check keeps a pointer to the application's own paths, so they have to stay in place as
    // long as it can be called; the table is shared by the copies of the function object.
    const AppPaths* paths = &app.paths();
    app.set_permission_check([table, paths](const Invocation& call) { return table->check(call, *paths); });
}

}  // namespace shell
