// Working folders and tool helpers: the day's folder, the ffmpeg locator, the duration probe
// (parse table and one real ffmpeg run), the name generators and the file-manager reveal.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <regex>
#include <set>

#include "src/errors.hpp"
#include "src/tools.hpp"
#include "tests/support/process.hpp"
#include "tests/unit/fake_desktop_bus.hpp"

namespace fs = std::filesystem;
using testsupport::eventually;
using testsupport::ScopedEnv;
using testsupport::TempDir;

namespace {

void touch(const fs::path& p, const std::string& text = "x") {
    fs::create_directories(p.parent_path());
    std::ofstream(p) << text;
}

}  // namespace

// Recordings are made here: on disk below the home folder, never in /tmp, which a boot empties
// (and which may be memory).
TEST(DayTempDir, BelowTheHomeFolderWhateverTheTemporaryFolder) {
    TempDir t;
    ScopedEnv home("HOME", (t.path / "home").string());  // a fresh home: nothing below it yet
    ScopedEnv state("XDG_STATE_HOME", std::nullopt);
    for (std::optional<std::string> tmpdir : {std::optional<std::string>(), std::optional<std::string>("/tmp")}) {
        ScopedEnv env("TMPDIR", tmpdir);
        fs::path dir = lexora::day_temp_dir();
        EXPECT_EQ(dir, t.path / "home" / ".local" / "state" / "com.orvanelworks.lexora" / lexora::day_temp_dir_name());
        struct stat st {};
        ASSERT_EQ(stat(dir.parent_path().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);  // the application's folder is private too
    }
    ScopedEnv relative("XDG_STATE_HOME", "state");  // not absolute: ignored, as XDG says
    EXPECT_EQ(lexora::day_temp_dir().parent_path(), t.path / "home" / ".local" / "state" / "com.orvanelworks.lexora");
}

TEST(DayTempDir, PrivateFolderOfTodayAndNoSharedFallback) {
    TempDir tmp;
    ScopedEnv env("XDG_STATE_HOME", (tmp.path / "fresh" / "state").string());  // missing parents are created
    fs::path dir = lexora::day_temp_dir();
    EXPECT_EQ(dir, tmp.path / "fresh" / "state" / "com.orvanelworks.lexora" / lexora::day_temp_dir_name());
    EXPECT_TRUE(std::regex_match(lexora::day_temp_dir_name(), std::regex("zuvo_temp_\\d{4}-\\d{2}-\\d{2}")));
    struct stat st {};
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(lexora::day_temp_dir(), dir);  // an existing folder is fine

    chmod(dir.c_str(), 0755);  // a loosened folder is made private again
    lexora::day_temp_dir();
    ASSERT_EQ(stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Something else in the way (a file, a link to another folder): an error, never the shared root.
    fs::remove(dir);
    touch(dir);
    EXPECT_THROW(lexora::day_temp_dir(), lexora::Error);
    fs::remove(dir);
    fs::create_directory(tmp.path / "elsewhere");
    fs::create_directory_symlink(tmp.path / "elsewhere", dir);
    EXPECT_THROW(lexora::day_temp_dir(), lexora::Error);
}

TEST(FindFfmpeg, SearchOrder) {
    TempDir t;
    fs::path a = t.path / "a", b = t.path / "b", home = t.path / "home", cwd = t.path / "cwd";
    touch(a / "ffmpeg");
    touch(b / "ffmpeg");
    touch(home / "tools" / "ffmpeg");
    touch(cwd / "ffmpeg");
    fs::create_directories(t.path / "dironly" / "ffmpeg");  // a folder of that name is skipped
    fs::create_directories(t.path / "links");
    fs::create_symlink(t.path / "missing-target", t.path / "links" / "ffmpeg");  // a link is accepted as is
    fs::path old_cwd = fs::current_path();
    fs::current_path(cwd);
    ScopedEnv home_env("HOME", home.string());
    struct Case {
        std::string path;
        std::optional<fs::path> expected;
    };
    std::vector<Case> cases = {
        {a.string() + ":" + b.string(), a / "ffmpeg"},
        {b.string() + ":" + a.string(), b / "ffmpeg"},
        {(t.path / "dironly").string() + ":" + b.string(), b / "ffmpeg"},
        {(t.path / "links").string() + ":" + a.string(), t.path / "links" / "ffmpeg"},
        {"~/tools", home / "tools" / "ffmpeg"},
        {"~tools:" + b.string(), b / "ffmpeg"},   // only a whole "~" component is the home folder
        // Relative entries, the empty entry and "." would search the current folder: never.
        {".::cwd:" + (t.path / "nothing").string(), std::nullopt},
    };
    for (auto& c : cases) {
        ScopedEnv path("PATH", c.path);
        EXPECT_EQ(lexora::find_ffmpeg(), c.expected) << c.path;
    }
    {
        ScopedEnv path("PATH", std::nullopt);
        EXPECT_EQ(lexora::find_ffmpeg(), std::nullopt);
        EXPECT_EQ(lexora::get_ffmpeg_path_text(), "");
    }
    {
        ScopedEnv empty_home("HOME", "");
        ScopedEnv path("PATH", "~/tools");
        EXPECT_EQ(lexora::find_ffmpeg(), std::nullopt);  // no home: "~" stays a relative entry
    }
    fs::current_path(old_cwd);
}

// The cloud pipeline takes the application's own ffmpeg before searching.
TEST(FindFfmpeg, OwnFolderFirst) {
    TempDir t;
    fs::path own = t.path / "own", empty = t.path / "empty", dangling = t.path / "dangling", searched = t.path / "bin";
    touch(own / "ffmpeg");
    fs::create_directories(empty);
    fs::create_directories(dangling);
    fs::create_symlink(t.path / "missing-target", dangling / "ffmpeg");  // an entry of that name is enough
    touch(searched / "ffmpeg");
    ScopedEnv path("PATH", searched.string());
    struct Case {
        std::optional<fs::path> own_folder;
        fs::path expected;
    };
    std::vector<Case> cases = {
        {own, own / "ffmpeg"},
        {dangling, dangling / "ffmpeg"},
        {empty, searched / "ffmpeg"},
        {std::nullopt, searched / "ffmpeg"},  // the folder cannot be determined
    };
    for (auto& c : cases) EXPECT_EQ(lexora::find_own_ffmpeg_first(c.own_folder), c.expected) << c.expected;
}

TEST(ProbeDuration, ParseTable) {
    struct Case {
        std::string text;
        std::string input;
        std::optional<double> expected;
    };
    std::string fake = "file:/tmp/x\n  Duration: 99:00:00.00, start: 0";
    std::vector<Case> cases = {
        {"Input #0, wav, from 'file:/a.wav':\n  Duration: 01:02:03.50, start: 0.000000, bitrate: 128 kb/s\n", "", 3723.5},
        {"  Duration: 00:01:23.45, start: 0.000000, bitrate: 128 kb/s", "", 83.45},
        {"Duration: 1:2:3:4", "", 3723},
        {"  Duration: N/A, bitrate: N/A", "", std::nullopt},
        {"nothing to see", "", std::nullopt},
        {"  Duration: 00:01, start: 0", "", std::nullopt},
        {"  Duration: 00:00:inf, start: 0", "", std::nullopt},
        {"  Duration: nan:00:01, start: 0", "", std::nullopt},
        {"  Duration: 00:00:1e400", "", std::nullopt},
        // A name that holds ffmpeg's own words cannot supply the duration.
        {"Input #0, wav, from 'file:/tmp/Duration: 10:00:00.00, x.wav':\n  Duration: 00:00:02.00, start: 0", "", 2.0},
        {"Input #0, wav, from '" + fake + "':\n  Duration: 00:00:02.50, start: 0", fake, 2.5},
        {"Input #0, wav, from '" + fake + "':\nfile:/tmp/x: Invalid data found when processing input", fake, std::nullopt},
        {"    title           : a\n                    : Duration: 10:00:00.00\n  Duration: 00:00:01.00,", "", 1.0},
    };
    for (auto& c : cases) {
        auto got = lexora::parse_ffmpeg_duration(c.text, c.input);
        if (c.expected) {
            ASSERT_TRUE(got.has_value()) << c.text;
            EXPECT_NEAR(*got, *c.expected, 1e-9) << c.text;
        } else {
            EXPECT_FALSE(got.has_value()) << c.text << " gave " << *got;
        }
    }
}

TEST(ProbeDuration, RealFfmpegOnANameHoldingDuration) {
    auto ffmpeg = lexora::find_ffmpeg();
    ASSERT_TRUE(ffmpeg) << "ffmpeg is needed on PATH";
    TempDir t;
    fs::path media = t.path / "-i Duration: 10:00:00.00, start.wav";
    auto made = testsupport::run_process({ffmpeg->string(), "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                          "sine=frequency=440:duration=2.5", "-ar", "16000", lexora::ffmpeg_file_arg(media)});
    ASSERT_EQ(made.status, 0) << made.err;
    EXPECT_NEAR(lexora::probe_duration(*ffmpeg, media), 2.5, 0.05);
    try {
        lexora::probe_duration(*ffmpeg, t.path / "missing.wav");
        ADD_FAILURE() << "no failure";
    } catch (const lexora::Error& e) {
        EXPECT_EQ(e.message(), "ffmpeg reported no duration");
    }
    EXPECT_THROW(lexora::probe_duration(t.path / "no-ffmpeg", media), lexora::Error);
}

TEST(NameGenerators, ShapeAndVariety) {
    std::set<std::string> names;
    std::set<char> seen;
    for (int i = 0; i < 2000; ++i) {
        std::string n = lexora::random_name();
        ASSERT_TRUE(std::regex_match(n, std::regex("[A-Za-z0-9]{10}"))) << n;
        names.insert(n);
        seen.insert(n.begin(), n.end());
    }
    EXPECT_EQ(names.size(), 2000u);
    EXPECT_EQ(seen.size(), 62u);  // 20000 draws reach every character of the alphabet
    std::string stamp = lexora::timestamp_name();
    EXPECT_TRUE(std::regex_match(stamp, std::regex("\\d{4}-\\d{2}-\\d{2} \\d{2}-\\d{2}-\\d{2}"))) << stamp;
}

TEST(Reveal, FileManagerShowsTheEntrySelected) {
    testsupport::FakeDesktopBus bus;
    TempDir t;
    touch(t.path / "a b" / "talk#1.wav");
    lexora::reveal_in_file_manager(t.path / "a b" / "talk#1.wav");
    ASSERT_TRUE(eventually([&] { return !bus.calls().empty(); }));
    EXPECT_EQ(bus.calls().front(), "ShowItems file://" + (t.path / "a%20b" / "talk%231.wav").string());
}

TEST(Reveal, WithoutFileManagerOpensTheParentFolderOnly) {
    testsupport::FakeDesktopBus bus({true, true, false});  // no FileManager1 on the bus
    TempDir t;
    fs::path record = t.path / "opened.txt";
    touch(t.path / "bin" / "xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + record.string() + "'\n");
    fs::permissions(t.path / "bin" / "xdg-open", fs::perms::owner_all);
    ScopedEnv path("PATH", (t.path / "bin").string() + ":/usr/bin:/bin");
    touch(t.path / "media" / "song.mp3");
    lexora::reveal_in_file_manager(t.path / "media" / "song.mp3");
    ASSERT_TRUE(eventually([&] { return fs::exists(record) && fs::file_size(record) > 0; }));
    std::ifstream in(record);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, (t.path / "media").string());
}
