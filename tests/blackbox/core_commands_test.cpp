// Application, diagnostic and file-path commands through the browser front end's /ipc/invoke.
#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "src/tools.hpp"
#include "tests/support/process.hpp"

using namespace testsupport;

namespace {

// An answer without `ok` is taken as a success and so fails the expectation. That failure does not
// stop the test, and an answer without an error string is returned whole, so the caller's own
// check still shows what came back.
std::string error_of(const json& answer) {
    EXPECT_FALSE(answer.value("ok", true)) << answer.dump();
    return answer.contains("error") && answer["error"].is_string() ? answer["error"].get<std::string>() : answer.dump();
}

}  // namespace

TEST(CoreCommands, ArgvLogsAndFeatures) {
    ServedApp app({"/media/a b.mp3"});
    // As a desktop start with the same argument: the front end's `--serve` is not the page's.
    EXPECT_EQ(app.call("get_argv"), json::array({build_path("lexora").string(), "/media/a b.mp3"}));
    EXPECT_EQ(app.call("get_cargo_features", {{"ignored", 1}}), json::array());
    EXPECT_EQ(app.call("get_logs_folder"), app.dirs().config_dir().string());

    // `props` may be an object or null; both calls must succeed. The number given as `name` below
    // is refused before it can count as an event.
    app.call("track_analytics_event", {{"name", "transcribe_started"}, {"props", {{"n", 1}}}});
    app.call("track_analytics_event", {{"name", "transcribe_cancelled"}, {"props", nullptr}});
    EXPECT_NE(error_of(app.invoke("track_analytics_event", {{"name", 5}})).find("invalid args `name`"), std::string::npos);
    std::string logs;
    ASSERT_TRUE(eventually([&] {
        // The second event is the one waited for. The first was sent before it, so one copy of the
        // log should then hold both.
        logs = app.call("get_logs").get<std::string>();
        return logs.find("transcribe_cancelled") != std::string::npos;
    }));
    // The log can grow between the two reads, so just as many bytes as the command returned are
    // compared.
    EXPECT_EQ(logs, app.log_text().substr(0, logs.size()));
    EXPECT_NE(logs.find("analytics track_event failed for 'transcribe_started': "), std::string::npos);

    // The log of today gone: what failed, caused by the system's error.
    auto log = app.dirs().config_dir() / ("log_" + lexora::timestamp_name().substr(0, 10) + ".txt");
    std::filesystem::remove(log);
    std::string error = error_of(app.invoke("get_logs"));
    EXPECT_TRUE(error.starts_with("cannot open " + log.string() + "\n\nCaused by:\n    No such file or directory")) << error;
}

TEST(CoreCommands, CrashMarkerInTheDayFolder) {
    ServedApp app;
    // The folder name is worked out in the test process and must agree with the one that the
    // program derives for itself.
    std::filesystem::path day = app.dirs().work_root() / lexora::day_temp_dir_name();
    EXPECT_EQ(app.call("is_crashed_recently"), false);
    EXPECT_TRUE(std::filesystem::is_directory(day));  // asking created the day's folder
    // With no marker there is nothing to rename, and the command must report that as an error with
    // the system's reason below it.
    std::string refused = error_of(app.invoke("rename_crash_file"));
    EXPECT_EQ(refused.rfind("Can't delete file\n\nCaused by:\n    No such file or directory", 0), 0u) << refused;

    // Each temporary stream closes at the end of its statement, so both files are complete before
    // the next call. The older crash.1.txt is there to make the rename replace an existing file.
    std::ofstream(day / "crash.txt") << "new";
    std::ofstream(day / "crash.1.txt") << "old";
    EXPECT_EQ(app.call("is_crashed_recently"), true);
    EXPECT_EQ(app.call("rename_crash_file"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(day / "crash.txt"));
    std::ifstream moved(day / "crash.1.txt");
    std::string text;
    moved >> text;
    // Finding "new" under the second name proves that the marker was moved over the old file, and
    // not dropped or kept beside it.
    EXPECT_EQ(text, "new");

    std::filesystem::create_directory(day / "crash.txt");  // a folder counts as a marker
    EXPECT_EQ(app.call("is_crashed_recently"), true);
}

TEST(CoreCommands, PathsInTheDayFolderAndBeside) {
    ServedApp app;
    std::filesystem::path day = app.dirs().work_root() / lexora::day_temp_dir_name();
    // The extension is normalised: ".MP3" loses its dot and capitals and ends as ".mp3", while
    // "tar.gz" is not taken over and the path ends in ".m4a".
    std::string a = app.call("get_temp_path", {{"ext", ".MP3"}}).get<std::string>();
    std::string b = app.call("get_temp_path", {{"ext", "tar.gz"}}).get<std::string>();
    EXPECT_EQ(std::filesystem::path(a).parent_path(), day);
    // The whole name must match: date, space, time with dashes, a dash, ten letters or digits, and
    // the extension.
    EXPECT_TRUE(std::regex_match(std::filesystem::path(a).filename().string(),
                                 std::regex("\\d{4}-\\d{2}-\\d{2} \\d{2}-\\d{2}-\\d{2}-[A-Za-z0-9]{10}\\.mp3")))
        << a;
    EXPECT_EQ(std::filesystem::path(b).extension(), ".m4a");
    EXPECT_NE(a.substr(a.size() - 14), b.substr(b.size() - 14));
    // The command hands out a name and creates no file, so the caller has to write it.
    EXPECT_FALSE(std::filesystem::exists(a));

    // The folder and stem of the source are kept and the extension is swapped. The target
    // extension comes without a dot, so "talk.mp3" with "wav" becomes "talk.wav".
    EXPECT_EQ(app.call("get_save_path", {{"srcPath", "/rec/talk.mp3"}, {"targetExt", "wav"}}).dump(),
              R"({"name":"talk.wav","path":"/rec/talk.wav"})");
    // An empty source has no file name to build on, which gives the error "filename" with no cause
    // below it.
    std::string missing = error_of(app.invoke("get_path_dst", {{"src", ""}, {"suffix", ".srt"}}));
    EXPECT_EQ(missing.rfind("filename\n\nLocation:", 0), 0u) << missing;
    EXPECT_NE(error_of(app.invoke("get_path_dst", {{"src", "/rec/a.mp3"}})).find("suffix"), std::string::npos);
    EXPECT_EQ(app.call("get_default_projects_path"), (app.dirs().home / "Documents" / "Zuvo").string());
    EXPECT_EQ(app.call("pick_media_paths", {{"extensions", {"mp3", "wav"}}}), nullptr);
    // A folder that does not exist gives an empty list and not an error.
    EXPECT_EQ(app.call("glob_files", {{"folder", (app.dirs().tmp / "none").string()}, {"patterns", {"mp3"}}, {"recursive", true}}),
              json::array());
}

TEST(CoreCommands, DesktopServicesAnswerInTheBrowserFrontEnd) {
    // Pointing the probes at loopback ports where no listener is expected keeps the answer of
    // `is_online` independent of the machine's own network.
    ServedApp app({}, {{"LEXORA_ONLINE_PROBES", "127.0.0.1:1,127.0.0.1:2"}});
    // The flags are accepted as an object with named fields or, in the next call, as an array of
    // two booleans. An array of three is refused as an invalid argument.
    EXPECT_EQ(app.call("keepawake_start", {{"tag", "record"}, {"flags", {{"display", true}, {"idle", true}}}}), nullptr);
    EXPECT_EQ(app.call("keepawake_start", {{"tag", "background"}, {"flags", json::array({false, true})}}), nullptr);
    EXPECT_EQ(app.call("keepawake_stop", {{"tag", "record"}}), nullptr);
    EXPECT_NE(error_of(app.invoke("keepawake_start", {{"tag", "x"}, {"flags", json::array({true, true, true})}}))
                  .find("invalid args `flags` for command `keepawake_start`"),
              std::string::npos);
    EXPECT_NE(error_of(app.invoke("keepawake_start", {{"tag", "x"}})).find("flags"), std::string::npos);

    // Switching the tray off succeeds without a tray host; switching it on needs one and fails
    // here.
    EXPECT_EQ(app.call("set_tray", {{"enabled", false}, {"labels", {"Show", "Hide", "Quit"}}}), nullptr);
    EXPECT_NE(error_of(app.invoke("set_tray", {{"enabled", true}, {"labels", {"Show", "Hide", "Quit"}}})).find("no tray host"),
              std::string::npos);
    // Labels may also come as an object. This one lacks a field, and the error names that field
    // and not the absent host, so the arguments are checked first.
    EXPECT_NE(error_of(app.invoke("set_tray", {{"enabled", true}, {"labels", {{"show", "S"}, {"hide", "H"}}}}))
                  .find("missing field `quit`"),
              std::string::npos);

    EXPECT_EQ(app.call("is_online", {{"timeout", 500}}), false);
    // A negative and a fractional timeout are both refused as arguments, so the value has to be a
    // whole number of zero or more.
    EXPECT_NE(error_of(app.invoke("is_online", {{"timeout", -1}})).find("invalid args `timeout`"), std::string::npos);
    EXPECT_NE(error_of(app.invoke("is_online", {{"timeout", 1.5}})).find("invalid args `timeout`"), std::string::npos);
    EXPECT_EQ(app.call("show_temp_path"), nullptr);
    // The expected text comes from the same function run in the test process, so the check demands
    // agreement and not one fixed path.
    EXPECT_EQ(app.call("get_ffmpeg_path"), lexora::get_ffmpeg_path_text());
}
