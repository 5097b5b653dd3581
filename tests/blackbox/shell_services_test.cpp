// The shell services through the browser front end's bridge (/ipc/invoke), as a page calls them.
#include <gtest/gtest.h>
#include <httplib.h>

#include <fstream>
#include <set>

#include "src/crash.hpp"
#include "tests/support/process.hpp"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// Starts the served application afresh for each test and checks what its bridge and its /asset/
// route answer to pages. The first two tests call services in the name of a window and compare
// results, events and refusals, which depend on the window named. The third writes a file into the
// test's home folder and reads it back over HTTP, with the token in a header or in the query. The
// helper here percent-encodes file paths for those URLs.
std::string encode_component(const std::string& text) { return lexora::percent_encode(text); }

}  // namespace

TEST(ShellServicesServed, StoreWritesOfWindowsAndBackendReachEveryPage) {
    ServedApp app;
    // Both event streams must be connected before the first write, or a change could be announced
    // before the page listens.
    auto main_events = app.events("main");
    auto prompt_events = app.events("meeting-prompt");
    ASSERT_TRUE(main_events->connected());
    ASSERT_TRUE(prompt_events->connected());

    json options = {{"autoSave", 300}, {"defaults", json::object()}};
    json rid = app.call("plugin:store|load", {{"path", "app_config.json"}, {"options", options}});
    // Loading the same path from a second window must give the same resource id: both pages share
    // one store, so a write by one concerns the other.
    EXPECT_EQ(app.call("plugin:store|load", {{"path", "app_config.json"}, {"options", options}}, "meeting-prompt"), rid);

    app.call("plugin:store|set", {{"rid", rid}, {"key", "general.theme"}, {"value", "dark"}}, "meeting-prompt");
    json expected = {{"resourceId", rid}, {"key", "general.theme"}, {"value", "dark"}, {"exists", true}};
    // The page that wrote gets the event as well as the other. When no event comes, value_or gives
    // a null JSON value and the comparison fails instead of throwing.
    EXPECT_EQ(main_events->next("store://change").value_or(json()), expected);
    EXPECT_EQ(prompt_events->next("store://change").value_or(json()), expected);

    // A backend write to the same store (the meeting detection flag) is announced the same way.
    app.call("set_meeting_detection_enabled", {{"enabled", true}});
    json flag = {{"resourceId", rid}, {"key", "recording.meetingDetectionEnabled"}, {"value", true}, {"exists", true}};
    EXPECT_EQ(main_events->next("store://change").value_or(json()), flag);
    EXPECT_EQ(prompt_events->next("store://change").value_or(json()), flag);
    EXPECT_EQ(app.call("plugin:store|get", {{"rid", rid}, {"key", "recording.meetingDetectionEnabled"}}, "meeting-prompt"),
              json::array({true, true}));

    // The file follows after the auto-save delay.
    fs::path file = app.dirs().config_dir() / "app_config.json";
    // The file may be absent or half written while this polls, so a failure to open or parse it
    // counts as not yet. The key general.theme is one flat member name, not a path into nested
    // objects.
    EXPECT_TRUE(eventually([&] {
        std::ifstream in(file);
        if (!in) return false;
        try {
            json saved = json::parse(in);
            return saved.value("general.theme", "") == "dark";
        } catch (...) {
            return false;
        }
    }));

    // Any other window may call the application's commands but no service.
    json refused = app.invoke("plugin:store|get", {{"rid", rid}, {"key", "general.theme"}}, "settings");
    EXPECT_EQ(refused, (json{{"ok", false},
                             {"error", "plugin:store|get not allowed for window `settings`: the command is not granted to this window"}}));
    EXPECT_TRUE(app.invoke("get_commit_hash", json::object(), "settings")["ok"].get<bool>());
    // This refusal depends on the URL. The error text is checked too, so that a refusal for
    // another reason does not pass.
    json file_url = app.invoke("plugin:opener|open_url", {{"url", "file:///etc/passwd"}});
    EXPECT_FALSE(file_url["ok"].get<bool>());
    EXPECT_NE(file_url["error"].get<std::string>().find("outside the opener scope"), std::string::npos);
}

// The deployment settings a page may know, with the environment's overrides; never a key.
TEST(ShellServicesServed, DeploymentSettingsWithEnvironmentOverrides) {
    // Both secret values end in never-shown, so the one search of the dumped settings below covers
    // them together.
    ServedApp app({}, {{"LEXORA_OPENAI_BASE", "http://127.0.0.1:9/v1"},
                       {"LEXORA_CLAUDE_BASE", "http://127.0.0.1:9/anthropic"},
                       {"LEXORA_RELEASES_DOWNLOAD", "http://127.0.0.1:9/releases"},
                       {"LEXORA_FORUM_URL", "https://forum.example/lexora"},
                       {"LEXORA_CLOUD_KEY", "cloud-key-never-shown"},
                       {"LEXORA_UPDATE_PUBKEY", "pubkey-never-shown"}});
    for (std::string window : {"main", "meeting-prompt"}) {
        json settings = app.call("plugin:app|deployment_settings", json::object(), window);
        ASSERT_TRUE(settings.is_object()) << settings.dump();
        std::set<std::string> members;
        for (auto& [member, value] : settings.items()) {
            members.insert(member);
            EXPECT_TRUE(value.is_string() || value.is_null()) << member;
        }
        // The set must match exactly: a setting added or dropped fails here until this list
        // changes with it.
        EXPECT_EQ(members, (std::set<std::string>{"bugReportAssignee", "bugReportUrl", "claudeBase", "communityUrl",
                                                  "forumUrl", "openaiBase", "releasesDownload", "releasesPageUrl",
                                                  "updateUrl", "websiteUrl"}));
        EXPECT_EQ(settings["openaiBase"], "http://127.0.0.1:9/v1");
        EXPECT_EQ(settings["claudeBase"], "http://127.0.0.1:9/anthropic");
        EXPECT_EQ(settings["releasesDownload"], "http://127.0.0.1:9/releases");
        EXPECT_EQ(settings["forumUrl"], "https://forum.example/lexora");
        EXPECT_EQ(settings.dump().find("never-shown"), std::string::npos);
    }
    EXPECT_FALSE(app.invoke("plugin:app|deployment_settings", json::object(), "settings")["ok"].get<bool>());
}

TEST(ShellServicesServed, LocalMediaWithRangeAndToken) {
    ServedApp app;
    fs::path media = app.dirs().home / "Zuvo" / "vista 1 ñ.wav";
    fs::create_directories(media.parent_path());
    std::string content;
    // The pattern repeats every 251 bytes, so a slice from the wrong offset shows: byte 1000 holds
    // 1000 % 251 = 247, not the 0 of the start.
    for (int i = 0; i < 5000; ++i) content += static_cast<char>(i % 251);
    std::ofstream(media, std::ios::binary) << content;

    httplib::Client client("127.0.0.1", app.port());
    client.set_read_timeout(kHangGuard);
    std::string path = "/asset/" + encode_component(media.string());
    httplib::Headers auth = {{"Authorization", "Bearer " + app.token()}};

    auto whole = client.Get(path.c_str(), auth);
    ASSERT_TRUE(whole);
    EXPECT_EQ(whole->status, 200);
    EXPECT_EQ(whole->body, content);
    EXPECT_EQ(whole->get_header_value("Content-Type"), "audio/wav");
    EXPECT_EQ(whole->get_header_value("Accept-Ranges"), "bytes");

    // Both ends of a byte range are inclusive: 1000 to 1999 is 1000 bytes.
    auto part = client.Get(path.c_str(), {{"Authorization", "Bearer " + app.token()}, {"Range", "bytes=1000-1999"}});
    ASSERT_TRUE(part);
    EXPECT_EQ(part->status, 206);
    EXPECT_EQ(part->body, content.substr(1000, 1000));
    EXPECT_EQ(part->get_header_value("Content-Range"), "bytes 1000-1999/5000");

    // A suffix range asks for the last 10 bytes, offsets 4990 to 4999 of 5000. The token travels
    // in the query here, with no Authorization header.
    auto tail = client.Get((path + "?token=" + app.token()).c_str(), {{"Range", "bytes=-10"}});
    ASSERT_TRUE(tail);
    EXPECT_EQ(tail->status, 206);
    EXPECT_EQ(tail->body, content.substr(4990));

    // The last byte has offset 4999, so a range from 5000 has nothing to send and must get 416
    // rather than an empty 206.
    auto past = client.Get(path.c_str(), {{"Authorization", "Bearer " + app.token()}, {"Range", "bytes=5000-"}});
    ASSERT_TRUE(past);
    EXPECT_EQ(past->status, 416);

    EXPECT_EQ(client.Get(path.c_str())->status, 401);  // no token
    // The folder exists and the token is valid, so the 404 comes from its being a folder.
    auto folder = client.Get(("/asset/" + encode_component(media.parent_path().string())).c_str(), auth);
    EXPECT_EQ(folder->status, 404);  // never a listing
}
