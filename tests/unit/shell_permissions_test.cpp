// The manifest's permission table and scopes: which window may call which service operation on
// which path or address.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "shell/permissions.hpp"
#include "tests/support/process.hpp"

using shell::json;
namespace fs = std::filesystem;

namespace {

// Fixed folders, so that expected paths can be written out in full and no result depends on the
// machine's real home. data and local_data are the same folder here, and log is the same as
// config.
shell::AppPaths test_paths() {
    shell::AppPaths p;
    p.home = "/home/ana";
    p.config = "/home/ana/.config/com.orvanelworks.lexora";
    p.data = p.local_data = "/home/ana/.local/share/com.orvanelworks.lexora";
    p.cache = "/home/ana/.cache/com.orvanelworks.lexora";
    p.log = p.config;
    p.temp = "/tmp";
    return p;
}

// Reads the manifest from the source tree, so the test that uses it checks the grants as they are
// written there: a change to the manifest's capabilities can turn that test's cases over.
json shipped_capabilities() {
    std::ifstream in(testsupport::source_path("ui/lexora.manifest.json"));
    std::stringstream s;
    s << in.rdbuf();
    return json::parse(s.str())["capabilities"];
}

// Builds a call as a page's request would arrive. respond stays unset, because these tests only
// pass the call to PermissionTable::check and never invoke it.
shell::Invocation call(const std::string& window, const std::string& cmd, json args = json::object()) {
    shell::Invocation c;
    c.window = window;
    c.cmd = cmd;
    c.args = std::move(args);
    return c;
}

}  // namespace

// Each case expands the variables in a pattern and matches it against one absolute path. A pattern
// has to cover the whole path: `$APPCONFIG` alone matches the folder but not a file in it, and
// `*.json` takes x.json but not x.jsonl. `*` and `?` work inside one path element, while `**` also
// crosses slashes, as a/b/c.txt shows.
TEST(PathPattern, GlobsOverNormalisedPaths) {
    shell::PathVariables vars = shell::path_variables(test_paths());
    vars["ODD"] = "/srv/a*b";  // a folder whose name holds a wildcard character: taken literally
    struct Case {
        std::string pattern;
        bool literal_dot;
        std::string path;
        bool match;
    } cases[] = {
        {"$APPCONFIG", true, "/home/ana/.config/com.orvanelworks.lexora", true},
        {"$APPCONFIG", true, "/home/ana/.config/com.orvanelworks.lexora/app_config.json", false},
        {"$APPCONFIG/*", true, "/home/ana/.config/com.orvanelworks.lexora/app_config.json", true},
        {"$APPCONFIG/*", true, "/home/ana/.config/com.orvanelworks.lexora/logs/a.txt", false},  // * stays in one element
        {"$APPCONFIG/*", true, "/home/ana/.config/com.orvanelworks.lexora/.window-state.json", false},
        {"$APPCONFIG/**", false, "/home/ana/.config/com.orvanelworks.lexora/.window-state.json", true},
        {"$APPCONFIG/**", false, "/home/ana/.config/com.orvanelworks.lexora/a/b/c.txt", true},
        {"$APPCONFIG/**", false, "/home/ana/.config/other/a.txt", false},
        {"$HOME/**", false, "/home/ana/.ssh/id_ed25519", true},
        {"$HOME/**", true, "/home/ana/.ssh/id_ed25519", false},  // a wildcard skips dot names unless allowed
        {"$HOME/**", false, "/home/anastasia/file", false},      // a folder is matched by whole elements
        {"**", false, "/etc/hosts", true},
        {"**", false, "/", true},
        {"$DATA/**", false, "/home/ana/.local/share/other-app/x", true},
        {"$CONFIG/**", false, "/home/ana/.config/autostart/lexora.desktop", true},
        {"$APPDATA/*.json", true, "/home/ana/.local/share/com.orvanelworks.lexora/x.json", true},
        {"$APPDATA/*.json", true, "/home/ana/.local/share/com.orvanelworks.lexora/x.jsonl", false},
        {"$APPDATA/?.txt", true, "/home/ana/.local/share/com.orvanelworks.lexora/a.txt", true},
        {"$ODD/*", true, "/srv/a*b/f", true},
        {"$ODD/*", true, "/srv/aXXb/f", false},
    };
    for (auto& c : cases) {
        shell::PathPattern p(c.pattern, vars, c.literal_dot);
        EXPECT_EQ(p.matches(fs::path(c.path)), c.match) << c.pattern << " vs " << c.path;
    }
    // Both mistakes are reported when the pattern is built, not later as a pattern that matches
    // nothing. A pattern has to be absolute once its variables are expanded; a bare `**`, accepted
    // in the table above, is the exception.
    EXPECT_THROW(shell::PathPattern("$NOPE/**", vars), std::runtime_error);
    EXPECT_THROW(shell::PathPattern("relative/**", vars), std::runtime_error);
}

// Two steps are checked here: resolving turns a request's path into a normal absolute one, and the
// scope is then matched against that result. Resolving alone confines nothing: `../../x` from
// AppConfig drops the application's folder and .config and gives /home/ana/x. It is the scope
// check afterwards that refuses such a path.
TEST(PathPattern, ResolvingNormalisesAndNeverEscapesAScope) {
    auto paths = test_paths();
    struct Case {
        // Both are json because they come straight from a call's arguments. A null base means none
        // was given; a base may be a name or a number, and "AppConfig" and 13 lead to the same
        // folder. An absolute path ignores its base.
        json path, base;
        std::string resolved;
    } cases[] = {
        {"/home/ana/a/../b/./c//d", nullptr, "/home/ana/b/c/d"},
        {"/../../etc/passwd", nullptr, "/etc/passwd"},
        {"app_config.json", "AppConfig", "/home/ana/.config/com.orvanelworks.lexora/app_config.json"},
        {"app_config.json", 13, "/home/ana/.config/com.orvanelworks.lexora/app_config.json"},
        {"../../x", "AppConfig", "/home/ana/x"},
        {"/abs/file", "AppData", "/abs/file"},
        {"file:///home/ana/a%20b.txt", nullptr, "/home/ana/a b.txt"},
    };
    for (auto& c : cases)
        EXPECT_EQ(shell::resolve_fs_path(paths, c.path, c.base).string(), c.resolved) << c.path.dump();
    // Without a base, a path must be a string that is absolute or a file address with no host.
    // Anything else throws instead of being resolved against the process's working directory.
    for (json bad : {json("relative.txt"), json(""), json(42), json("file://host/x")})
        EXPECT_THROW(shell::resolve_fs_path(paths, bad, nullptr), std::invalid_argument) << bad.dump();
    // An unknown base is an error too, and does not fall back to some default folder.
    EXPECT_THROW(shell::resolve_fs_path(paths, "x", "NoSuchFolder"), std::invalid_argument);

    // A scope of one folder: ".." in the request cannot reach beside it.
    json narrow = json::parse(R"([{"identifier":"t","windows":["main"],"permissions":{"fs":["read_file"]},
        "scopes":{"fs":[{"path":"$APPCONFIG/**"}]}}])");
    auto table = shell::PermissionTable::from_manifest(narrow, shell::path_variables(paths));
    // check returns the text of a refusal, or nothing when the call may go ahead, so an empty
    // optional means allowed.
    auto allowed = [&](const std::string& p) {
        return !table.check(call("main", "plugin:fs|read_file", {{"path", p}}), paths).has_value();
    };
    EXPECT_TRUE(allowed("/home/ana/.config/com.orvanelworks.lexora/logs/x.txt"));
    EXPECT_FALSE(allowed("/home/ana/.config/com.orvanelworks.lexora/../other/secret"));
    // The three ".." remove logs, the application's folder and .config, which leaves
    // /home/ana/.bashrc, outside the scope.
    EXPECT_FALSE(allowed("/home/ana/.config/com.orvanelworks.lexora/logs/../../../.bashrc"));
    // The reverse case: the text passes through a folder outside the scope, but the resolved path
    // lies inside it. The verdict rests on where a path ends, not on how it is spelled.
    EXPECT_TRUE(allowed("/home/ana/.config/other/../com.orvanelworks.lexora/x"));
}

TEST(AddressPatterns, HttpAndOpenerScopes) {
    struct Case {
        std::string pattern, url;
        bool match;
    } http[] = {
        {"*://**:*/**", "http://127.0.0.1:11434/api/generate", true},  // a local model server with a port
        {"*://**:*/**", "https://api.anthropic.com/v1/messages", true},
        {"*://**:*/**", "https://example.com", true},
        {"*://**:*/**", "http://[::1]:8080/v1/chat/completions?x=1", true},
        {"*://**:*/**", "ftp://example.com/file", false},
        {"*://**:*/**", "file:///etc/passwd", false},
        {"*://**:*/**", "not an address", false},
        {"https://api.example.com:443/**", "https://api.example.com/v1", true},
        {"https://api.example.com:443/**", "https://api.example.com.evil.net/v1", false},
        {"https://api.example.com:443/*", "https://api.example.com/v1/messages", false},
    };
    for (auto& c : http) EXPECT_EQ(shell::http_url_matches(c.pattern, c.url), c.match) << c.pattern << " vs " << c.url;

    const char* opener[] = {"mailto:*", "tel:*", "http://*", "https://*"};
    // The patterns are alternatives: one match is enough to open the address.
    auto opens = [&](const std::string& url) {
        for (auto* p : opener)
            if (shell::opener_url_matches(p, url)) return true;
        return false;
    };
    for (std::string ok : {"mailto:clerk@court.example", "tel:+34123456789", "https://example.com/a/b?c#d",
                           "http://127.0.0.1:3000/", "HTTPS://EXAMPLE.COM"})
        EXPECT_TRUE(opens(ok)) << ok;
    // The address with a line break begins like a permitted one and is still refused, so the match
    // is more than a comparison of prefixes. In the accepted list, HTTPS in capitals shows that
    // the scheme's case does not matter.
    for (std::string no : {"file:///etc/passwd", "javascript:alert(1)", "lexora://download/?x", "smb://server/share",
                           "/usr/bin/xterm", "https://example.com/\nx", "ftp://example.com", "data:text/html,hi"})
        EXPECT_FALSE(opens(no)) << no;
}

// Runs the shipped capabilities against calls from both known windows and from "settings", which
// has no grants. A plugin call needs its operation granted to that window, and its path or address
// must also fit the scope where one applies: fs read_text_file passes while fs stat on a plain
// path does not. When a grant in the manifest changes, the matching case here has to change with
// it.
TEST(PermissionTable, ShippedManifestGrantsBothWindowsAndNothingElse) {
    auto paths = test_paths();
    auto table = shell::PermissionTable::from_manifest(shipped_capabilities(), shell::path_variables(paths));
    auto verdict = [&](const std::string& window, const std::string& cmd, const json& args) {
        return table.check(call(window, cmd, args), paths);
    };
    // args has the shape a page sends, because the scope check finds its subject by key: fetch
    // carries its address in clientConfig.url, and a fetch without one is refused, not let through
    // unchecked.
    struct Case {
        std::string window, cmd;
        json args;
        bool allowed;
    } cases[] = {
        {"main", "plugin:store|load", {{"path", "app_config.json"}}, true},
        {"meeting-prompt", "plugin:store|set", {{"rid", 1}, {"key", "k"}, {"value", 1}}, true},
        {"settings", "plugin:store|load", {{"path", "app_config.json"}}, false},  // an unknown window: no service
        {"settings", "get_commit_hash", json::object(), true},                    // but the application's own commands
        {"main", "plugin:http|fetch", {{"clientConfig", {{"url", "http://localhost:11434/api/generate"}}}}, true},
        {"meeting-prompt", "plugin:http|fetch", {{"clientConfig", {{"url", "https://api.anthropic.com/v1/messages"}}}}, true},
        {"main", "plugin:http|fetch", {{"clientConfig", {{"url", "file:///etc/passwd"}}}}, false},
        {"main", "plugin:http|fetch", {{"clientConfig", json::object()}}, false},
        {"main", "plugin:fs|read_text_file", {{"path", "/home/ana/.bashrc"}}, true},         // a dot name anywhere
        {"main", "plugin:fs|write_file", {{"path", "/srv/exports/x.pdf"}}, true},            // outside every app folder
        {"main", "plugin:fs|read_text_file", {{"path", "notes.txt"}}, false},                // relative without a base
        {"main", "plugin:fs|read_text_file", {{"path", "notes.txt"}, {"options", {{"baseDir", "AppConfig"}}}}, true},
        {"main", "plugin:fs|rename", {{"fromPath", "/a/b"}, {"toPath", "/a/.c"}}, true},
        {"main", "plugin:fs|stat", {{"path", "/a"}}, false},                                 // not granted
        {"main", "plugin:fs|open", {{"path", "/a"}}, false},
        {"main", "plugin:opener|open_url", {{"url", "https://example.com"}}, true},
        {"main", "plugin:opener|open_url", {{"url", "mailto:a@b.c"}}, true},
        {"main", "plugin:opener|open_url", {{"url", "file:///home/ana/run.sh"}}, false},
        {"main", "plugin:opener|open_url", {{"url", "lexora://download/?u=x"}}, false},
        {"main", "plugin:window|show", json::object(), true},
        {"main", "plugin:window|hide", json::object(), true},
        {"main", "plugin:window|set_focus", json::object(), true},
        {"main", "plugin:window|unminimize", json::object(), true},
        {"main", "plugin:window|set_theme", json::object(), true},
        {"main", "plugin:window|set_position", json::object(), false},  // a page cannot move,
        {"main", "plugin:window|set_size", json::object(), false},      // resize,
        {"main", "plugin:window|set_title", json::object(), false},     // retitle
        {"main", "plugin:window|create", json::object(), false},        // or create a window
        {"main", "plugin:webview|create_webview", json::object(), false},
        {"main", "plugin:path|resolve_directory", {{"directory", "Document"}}, true},
        {"main", "plugin:process|restart", json::object(), true},
        {"main", "plugin:updater|check", json::object(), true},
        {"main", "plugin:shell|execute", json::object(), false},
        {"main", "plugin:app|deployment_settings", json::object(), true},
        {"meeting-prompt", "plugin:app|deployment_settings", json::object(), true},
        {"main", "plugin:secrets|get", {{"name", "openai"}}, true},  // the credential store: main only
        {"main", "plugin:secrets|set", {{"name", "openai"}, {"value", "k"}}, true},
        {"main", "plugin:secrets|delete", {{"name", "openai"}}, true},
        {"meeting-prompt", "plugin:secrets|get", {{"name", "openai"}}, false},
        {"meeting-prompt", "plugin:secrets|set", {{"name", "openai"}, {"value", "k"}}, false},
        {"settings", "plugin:secrets|get", {{"name", "openai"}}, false},
    };
    for (auto& c : cases) {
        auto refusal = verdict(c.window, c.cmd, c.args);
        // On a mismatch the message shows the refusal's own text, or "allowed" if there was none.
        EXPECT_EQ(!refusal.has_value(), c.allowed) << c.window << " " << c.cmd << " " << c.args.dump() << " -> "
                                                   << refusal.value_or("allowed");
        // A refusal has to name the command and the window, so that its reader can tell which
        // grant is absent. For a store load from "settings" the text must contain both
        // plugin:store|load and the window's name in backticks.
        if (refusal) {
            EXPECT_NE(refusal->find(c.cmd), std::string::npos) << *refusal;
            // The backticks are part of the search, so a short name such as main is not found by
            // chance inside another word.
            EXPECT_NE(refusal->find("`" + c.window + "`"), std::string::npos) << *refusal;
        }
    }
}
