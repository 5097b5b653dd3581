// Input that used to take the process down: JSON nested deep enough to overflow a stack, and
// names and paths that are not UTF-8.
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/process.hpp"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

std::string nested_arrays(std::size_t levels) { return std::string(levels, '[') + std::string(levels, ']'); }

std::string nested_objects(std::size_t levels) {
    std::string text;
    for (std::size_t i = 0; i < levels; ++i) text += "{\"a\":";
    return text + "1" + std::string(levels, '}');
}

}  // namespace

TEST(HostileInput, DeepJsonIsRefusedAndTheProcessLives) {
    ServedApp app;
    auto events = app.events("main");
    ASSERT_TRUE(events->connected());
    json rid = app.call("plugin:store|load", {{"path", "deep.json"}});

    struct Case {
        const char* what;
        std::string path, body;
    };
    std::string store_set = "{\"window\":\"main\",\"cmd\":\"plugin:store|set\",\"args\":{\"rid\":" + rid.dump() + ",\"key\":\"k\",\"value\":";
    std::vector<Case> cases = {
        {"emit, 80 000 arrays", "/ipc/emit", "{\"event\":\"deep\",\"payload\":" + nested_arrays(80'000) + "}"},
        {"emit, 513 levels", "/ipc/emit", "{\"event\":\"deep\",\"payload\":" + nested_arrays(512) + "}"},
        {"invoke, 60 000 objects", "/ipc/invoke",
         "{\"window\":\"main\",\"cmd\":\"get_commit_hash\",\"args\":{\"x\":" + nested_objects(60'000) + "}}"},
        {"store set, 60 000 arrays", "/ipc/invoke", store_set + nested_arrays(60'000) + "}}"},
    };
    for (auto& c : cases) {
        auto reply = app.http_post(c.path, c.body, app.token());
        EXPECT_EQ(reply.status, 400) << c.what;
        EXPECT_NE(reply.body.find("JSON nested deeper than 512 levels"), std::string::npos) << c.what << ": " << reply.body;
    }

    // Within the reader's limit but deeper than a store's file can hold: refused before it is
    // saved, since a file that cannot be read back would cost every setting in it.
    json too_deep = 1, deep_enough = 1;
    for (int i = 0; i < 128; ++i) too_deep = json::array({too_deep});
    for (int i = 0; i < 127; ++i) deep_enough = json::array({deep_enough});
    json refused = app.invoke("plugin:store|set", {{"rid", rid}, {"key", "k"}, {"value", too_deep}});
    EXPECT_EQ(refused, (json{{"ok", false},
                             {"error", "invalid args `value` for command `set`: nested deeper than 127 levels, more than the store's file can hold"}}));
    app.call("plugin:store|set", {{"rid", rid}, {"key", "k"}, {"value", deep_enough}});
    app.call("plugin:store|save", {{"rid", rid}});
    app.call("plugin:store|reload", {{"rid", rid}});
    EXPECT_EQ(app.call("plugin:store|get", {{"rid", rid}, {"key", "k"}}), json::array({deep_enough, true}));

    // Still serving: commands are answered and events delivered.
    EXPECT_EQ(app.call("get_commit_hash"), "3f938043");
    app.emit("after", json{{"n", 1}});
    EXPECT_EQ(events->next("after").value_or(json()), (json{{"n", 1}}));
    EXPECT_FALSE(app.child().wait(0ms).has_value());
}

TEST(HostileInput, NamesAndPathsThatAreNotUtf8) {
    auto dirs = std::make_shared<UserDirs>();
    // A temporary folder whose own name is not UTF-8, holding a file whose name is not either.
    fs::path odd_tmp = dirs->root.path / "t\xE9mp";
    fs::create_directories(odd_tmp);
    std::ofstream(odd_tmp / "caf\xE9.txt") << "x";
    std::ofstream(odd_tmp / "plain.txt") << "y";
    ServedApp app({}, {{"TMPDIR", odd_tmp.string()}}, dirs);

    json listing = app.call("plugin:fs|read_dir", {{"path", "."}, {"options", {{"baseDir", 12}}}});
    std::vector<std::string> names;
    for (auto& entry : listing) names.push_back(entry["name"]);
    EXPECT_NE(std::find(names.begin(), names.end(), "caf\xEF\xBF\xBD.txt"), names.end()) << listing.dump();
    EXPECT_NE(std::find(names.begin(), names.end(), "plain.txt"), names.end()) << listing.dump();

    // A failure that quotes the path: answered, with U+FFFD for the byte that is not UTF-8.
    json missing = app.invoke("plugin:fs|read_file", {{"path", "missing.txt"}, {"options", {{"baseDir", 12}}}});
    ASSERT_FALSE(missing["ok"].get<bool>()) << missing.dump();
    std::string error = missing["error"];
    EXPECT_NE(error.find("t\xEF\xBF\xBDmp/missing.txt"), std::string::npos) << error;
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    EXPECT_EQ(app.call("get_commit_hash"), "3f938043");
}
