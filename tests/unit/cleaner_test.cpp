// The start-up cleaner on a temporary tree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "src/errors.hpp"
#include "src/cleaner.hpp"
#include "src/logging.hpp"
#include "src/tools.hpp"
#include "tests/support/test_app.hpp"

namespace fs = std::filesystem;
using namespace lexora;

namespace {

// Runs each clean-up stage against a throwaway tree and checks both what is left on disk and what
// was logged. The fixture points the state and temporary folder variables into the test's own
// root, creates the folders, then sends the log to a file there. A test fills the tree, calls one
// stage and reads that log back through `log_text`. The last test needs no fixture, as it calls
// the name matcher directly.
struct CleanerTree : ::testing::Test {
    testsupport::TestApp t;
    // `work`: where the working folders live; `tmp`: the system temporary folder (updater leftovers).
    fs::path work, tmp, config, log;
    // Must stay declared after `t`: members initialise in order, and both overrides take their
    // value from its root.
    testsupport::ScopedEnv state{"XDG_STATE_HOME", (t.root.path / "state").string()};
    testsupport::ScopedEnv tmpdir{"TMPDIR", (t.root.path / "tmp").string()};
    void SetUp() override {
        work = t.root.path / "state" / kWorkingRootName;
        tmp = t.root.path / "tmp";
        config = t.app->paths().config;
        fs::create_directories(work);
        fs::create_directories(tmp);
        fs::create_directories(config);
        log = t.root.path / "cleaner.log";
        logging::install(log, "lexora=DEBUG", "");
    }
    void TearDown() override { logging::uninstall(); }
    // Reads while logging is still installed, so it sees just the lines that have already reached
    // the file.
    std::string log_text() {
        std::ifstream in(log);
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
};

// The parent folder must exist: a stream that fails to open throws nothing, and no file appears.
void touch(const fs::path& p) { std::ofstream(p) << "x"; }

}  // namespace

TEST_F(CleanerTree, OldLogsGoTodaysStays) {
    fs::path today = log_file_path(*t.app);
    touch(today);
    touch(config / "log_2020-01-01.txt");
    touch(config / "logbook.txt");      // begins with "log" and ends with ".txt": goes too
    touch(config / "app_config.json");  // stays
    touch(config / "log_2020.json");    // stays
    clean_old_logs(*t.app);
    EXPECT_TRUE(fs::exists(today));
    EXPECT_FALSE(fs::exists(config / "log_2020-01-01.txt"));
    EXPECT_FALSE(fs::exists(config / "logbook.txt"));
    EXPECT_TRUE(fs::exists(config / "app_config.json"));
    EXPECT_TRUE(fs::exists(config / "log_2020.json"));
    EXPECT_NE(log_text().find("Skip clean of current log path"), std::string::npos);
}

TEST_F(CleanerTree, LogStageStopsAtFirstFailure) {
    // The folder is empty, so a plain `fs::remove` would delete it; the expected error depends on
    // the stage refusing directories.
    fs::create_directories(config / "log_a.txt");  // a folder: cannot be deleted as a file
    touch(config / "log_b.txt");
    EXPECT_THROW(clean_old_logs(*t.app), Error);
    EXPECT_TRUE(fs::exists(config / "log_b.txt"));  // later matches are not tried
}

TEST_F(CleanerTree, WorkingFoldersOfOtherDays) {
    fs::create_directories(work / "zuvo_temp_2020-01-01" / "inner");
    touch(work / "zuvo_temp_2020-01-01" / "inner" / "capture.wav");
    touch(work / "zuvo_temp_notes");  // a plain file: reported, kept
    fs::create_directories(work / "other");
    clean_old_temp_folders(*t.app);
    EXPECT_TRUE(fs::is_directory(day_temp_dir()));
    EXPECT_FALSE(fs::exists(work / "zuvo_temp_2020-01-01"));
    EXPECT_TRUE(fs::exists(work / "zuvo_temp_notes"));
    EXPECT_TRUE(fs::exists(work / "other"));
    std::string text = log_text();
    EXPECT_NE(text.find("Skip deletion of"), std::string::npos);
    // Unlike the log stage, a failed deletion here is logged with its reason and does not throw.
    EXPECT_NE(text.find("failed to delete " + (work / "zuvo_temp_notes").string() + ": "), std::string::npos);
}

TEST_F(CleanerTree, WorkingFolderLinksAreRemovedNotFollowed) {
    fs::create_directories(work / "elsewhere");
    touch(work / "elsewhere" / "keep.txt");
    fs::create_directory_symlink(work / "elsewhere", work / "zuvo_temp_link");
    clean_old_temp_folders(*t.app);
    // `symlink_status` examines the link itself; `exists` on the path would also be false for a
    // link left dangling.
    EXPECT_FALSE(fs::exists(fs::symlink_status(work / "zuvo_temp_link")));
    EXPECT_TRUE(fs::exists(work / "elsewhere" / "keep.txt"));
}

TEST_F(CleanerTree, UpdaterLeftovers) {
    touch(tmp / "zuvo-updater.log");
    fs::create_directories(tmp / "zuvo-1.2-updater" / "x");
    clean_updater_leftovers(*t.app);
    EXPECT_TRUE(fs::exists(tmp / "zuvo-updater.log"));
    EXPECT_FALSE(fs::exists(tmp / "zuvo-1.2-updater"));
    EXPECT_NE(log_text().find("Skipping non-directory path"), std::string::npos);
}

TEST(MatchInFolder, FolderNameIsTakenLiterally) {
    testsupport::TempDir dir;
    // Read as a glob, this name would not match itself: `[b]?` wants `b` second to last, where the
    // name has `]`.
    fs::path odd = dir.path / "a*[b]?";
    fs::create_directories(odd);
    touch(odd / "log_1.txt");
    // Created after `log_1.txt` yet expected first, so the result must be sorted by name.
    touch(odd / "log_0.txt");
    touch(dir.path / "log_2.txt");
    auto found = match_in_folder(odd, "log*.txt");
    ASSERT_EQ(found.size(), 2u);
    EXPECT_EQ(found[0], odd / "log_0.txt");
    EXPECT_EQ(found[1], odd / "log_1.txt");
    // A missing folder is an error, not an empty result.
    EXPECT_THROW(match_in_folder(dir.path / "missing", "*"), Error);
}
