#pragma once
// The permission table of the manifest ("capabilities") and its scopes, and the check that the
// shell runs before every "plugin:<service>|<operation>" call from a page.
//
// Manifest form (ui/lexora.manifest.json, member "capabilities"): an array of capabilities
//   {"identifier": NAME, "windows": [LABEL...], "local": true,
//    "permissions": {SERVICE: [OPERATION...], ...},
//    "scopes": {"fs":     [{"path": PATTERN, "requireLiteralLeadingDot": BOOL}...],
//               "http":   [{"url": PATTERN}...],
//               "opener": [{"url": PATTERN}...]}}
// A call passes when a capability lists the calling window and grants "<service>|<operation>",
// and its targets (file paths, HTTP addresses, opened addresses) match the union of the scopes
// of the capabilities that grant it. Only the application's own pages reach the check: the
// desktop front end accepts bridge messages from its app scheme only, the browser front end
// only with its token, so no capability names a remote origin ("local": true).
//
// File-system patterns: the variables $APPCONFIG, $APPDATA, $APPLOCALDATA, $APPCACHE, $APPLOG,
// $HOME, $CONFIG, $DATA (and $LOCALDATA, $CACHE, $TEMP, $DOCUMENT, $DOWNLOAD) stand for the
// folders, taken literally; "*" matches within one path element, "**" any number of elements,
// "?" one character. With requireLiteralLeadingDot (the default) a wildcard does not match the
// leading dot of an element. Paths are made absolute and normalised lexically (".", "..",
// repeated "/") before matching, so ".." never leaves a scope.
// HTTP patterns are matched against the address rebuilt as scheme://host:port/path?query (the
// scheme's default port filled in); "*" matches within one "/"-free run, "**" anything.
// Opener patterns are matched against the address with its scheme in lower case; "*" matches
// anything.
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/json.hpp"

namespace shell {

using PathVariables = std::map<std::string, std::filesystem::path>;  // "APPCONFIG" -> folder
PathVariables path_variables(const AppPaths& paths);

// Lexical normalisation of an absolute path: no ".", "..", empty elements or trailing "/";
// ".." at the root stays at the root.
std::filesystem::path normalize_absolute(const std::filesystem::path& path);

class PathPattern {
public:
    // Throws std::runtime_error for an unknown $VARIABLE or a relative pattern.
    PathPattern(const std::string& pattern, const PathVariables& variables, bool require_literal_leading_dot = true);
    bool matches(const std::filesystem::path& normalized_absolute) const;
    const std::string& text() const { return text_; }

private:
    struct Token {
        enum Kind { Literal, Star, Question } kind;
        std::string text;
    };
    struct Element {
        bool globstar = false;   // "**"
        std::vector<Token> tokens;
    };
    bool match_elements(std::size_t pi, const std::vector<std::string>& parts, std::size_t si) const;
    bool match_element(const Element& e, const std::string& part) const;
    std::string text_;
    std::vector<Element> elements_;
    bool literal_dot_;
};

// Address checks; false for text that is no address.
bool http_url_matches(const std::string& pattern, const std::string& url);
bool opener_url_matches(const std::string& pattern, const std::string& url);

// Resolves a file-system argument: `path` (text, or a "file://" address) joined to the folder
// named by `base_dir` (a folder name such as "AppConfig" or "Document", or its number), made
// absolute and normalised. Throws std::invalid_argument with a clear text when it cannot.
std::filesystem::path resolve_fs_path(const AppPaths& paths, const json& path, const json& base_dir);
// The folder of a base-directory name or number; nothing when unknown.
std::optional<std::filesystem::path> base_directory(const AppPaths& paths, const json& name);

class PermissionTable {
public:
    PermissionTable() = default;
    // Throws std::runtime_error when the capabilities are malformed.
    static PermissionTable from_manifest(const json& capabilities, const PathVariables& variables);

    // Nothing when the call may run, else the refusal text.
    std::optional<std::string> check(const Invocation& call, const AppPaths& paths) const;
    bool granted(const std::string& key, const std::string& window) const;  // key "service|operation"
    bool fs_allowed(const std::string& key, const std::filesystem::path& normalized) const;
    bool http_allowed(const std::string& key, const std::string& url) const;
    bool opener_allowed(const std::string& key, const std::string& url) const;

private:
    struct Capability {
        std::string identifier;
        std::set<std::string> windows;
        std::set<std::string> keys;
        std::vector<PathPattern> fs;
        std::vector<std::string> http, opener;
    };
    std::vector<Capability> capabilities_;
};

// "plugin:fs|read_file not allowed for window `x`: ..." (the refusal texts of the check)
std::string refusal_text(const std::string& cmd, const std::string& window, const std::string& reason);

// Builds the table from the application's manifest and installs it as the App's permission check.
void install_permission_check(App& app);

}  // namespace shell
