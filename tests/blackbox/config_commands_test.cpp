// The settings-file commands, the permission commands and the watcher, through the running program.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/process.hpp"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// The bytes are read in binary so that a comparison with the written settings is exact, line ends
// included. A file that cannot be opened reads as an empty string, because a stream reports a
// failed open through its state and does not throw by default.
std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The stream closes when the function returns, so the whole text has been handed to the system
// before the caller goes on. An existing file is emptied and written in place, unlike an editor's
// save by rename.
void write_text(const fs::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
}

}  // namespace

TEST(ConfigCommands, PathAndAtomicReplacement) {
    ServedApp app;
    fs::path file = app.dirs().config_dir() / "app_config.json";
    EXPECT_EQ(app.call("get_config_path"), json(file.string()));

    std::string contents = "{\n  \"general.theme\": \"dark\",\n  \"analytics_enabled\": false\n}";
    // The settings travel as one JSON string and not as an object. That lets the next check demand
    // the same text back, with its spaces and line breaks, and not just equal values.
    EXPECT_EQ(app.call("write_config_atomically", {{"contents", contents}}), json(nullptr));
    EXPECT_EQ(read_text(file), contents);
    EXPECT_FALSE(fs::exists(app.dirs().config_dir() / "app_config.json.tmp"));

    // Refused contents leave the user's settings as they are.
    for (std::string refused : {"[1,2]", "not json", "null"}) {
        // "[1,2]" and "null" are valid JSON but not objects, while "not json" does not parse at
        // all. All three must give the same kind of refusal.
        json answer = app.invoke("write_config_atomically", {{"contents", refused}});
        ASSERT_FALSE(answer["ok"].get<bool>()) << refused;
        // Searching backwards from position 0 can match just at the start, so a result of 0 means
        // that the error begins with this text.
        EXPECT_EQ(answer["error"].get<std::string>().rfind("config contents are not", 0), 0u) << answer.dump();
        EXPECT_EQ(read_text(file), contents) << refused;
    }
    json missing = app.invoke("write_config_atomically", json::object());
    EXPECT_EQ(missing["error"], "invalid args `contents` for command `write_config_atomically`: command "
                                "write_config_atomically missing required key contents");
    json wrong = app.invoke("write_config_atomically", {{"contents", 5}});
    EXPECT_FALSE(wrong["ok"].get<bool>());
    EXPECT_EQ(read_text(file), contents);
}

TEST(ConfigCommands, PermissionCommandsAnswerNotApplicable) {
    ServedApp app;
    // An argument that the command does not know must not make the call fail.
    for (const char* name : {"get_microphone_permission_status", "get_system_audio_permission_status",
                             "get_screen_recording_permission_status", "request_microphone_permission",
                             "request_system_audio_permission", "request_screen_recording_permission"})
        EXPECT_EQ(app.call(name, {{"ignored", 1}}), json("not_applicable")) << name;
    for (const char* name : {"open_microphone_settings", "open_system_audio_settings", "open_screen_recording_settings"})
        EXPECT_EQ(app.call(name), json(nullptr)) << name;
    EXPECT_EQ(app.call("get_screen_recording_permission_status"), json("not_applicable"));
}

TEST(ConfigCommands, OutsideEditIsAnnouncedToThePage) {
    // The watcher logs each batch of notifications it has handled.
    ServedApp app({}, {{"LEXORA_LOG", "lexora=debug,lexora::config_watcher=trace"}});
    fs::path file = app.dirs().config_dir() / "app_config.json";
    auto events = app.events("main");
    ASSERT_TRUE(events->connected());
    // Editing must wait until the log tells that the watcher is set up, since a change made
    // earlier might bring no notification.
    ASSERT_TRUE(eventually([&] { return app.log_text().find("for external edits") != std::string::npos; }));

    // An editor's save: a new file renamed over the old one.
    fs::path swap = file.parent_path() / ".app_config.json.swp";
    // Writing under another name first means that the settings file appears complete with the
    // rename, so the watcher cannot read it half written.
    write_text(swap, R"({"transcription.recognizeSpeakers": true, "general.closeToTray": 1.0})");
    fs::rename(swap, file);
    auto payload = events->next("config-changed");
    ASSERT_TRUE(payload.has_value());
    // The expected object names its keys in another order than the file does, because the payload
    // is compared as JSON and not as text.
    EXPECT_EQ(*payload, (json{{"general.closeToTray", 1.0}, {"transcription.recognizeSpeakers", true}}));
    EXPECT_TRUE(eventually([&] { return app.log_text().find("reloaded app_config.json after an external edit") != std::string::npos; }));

    // The same settings in another layout: nothing to announce. Once the watcher has handled a
    // file made after the edit, it has handled the edit, and what it emitted has arrived by the
    // marker after that.
    write_text(file, "{\"general.closeToTray\":1.0,\n\"transcription.recognizeSpeakers\":true}");
    write_text(file.parent_path() / ".after-the-edit", "");
    EXPECT_TRUE(eventually([&] {
        std::string log = app.log_text();
        // Each occurrence is cut at the end of its line, so the marker's name counts only when it
        // stands in the same log line as the phrase. A mention of the file elsewhere in the log
        // does not end the wait.
        for (auto at = log.find("handled the notifications about "); at != std::string::npos;
             at = log.find("handled the notifications about ", at + 1))
            if (log.substr(at, log.find('\n', at) - at).find(".after-the-edit") != std::string::npos) return true;
        return false;
    }));
    // Without this flush the check below, which waits 0 ms, could pass merely because an event was
    // still on its way.
    app.flush_events(*events);
    EXPECT_FALSE(events->next("config-changed", 0ms).has_value());
}
