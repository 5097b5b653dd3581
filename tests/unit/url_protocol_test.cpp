// Scheme registration as XDG desktop entries.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "src/url_protocol.hpp"
#include "tests/support/process.hpp"

using namespace lexora;

TEST(DesktopExec, QuotingKeepsOneLiteralArgument) {
    EXPECT_EQ(desktop_exec_quote("/opt/lexora/lexora"), "\"/opt/lexora/lexora\"");
    // The dollar, the backtick and the double quote each come out behind two backslashes: one
    // quotes the character, and the desktop entry format's own string escaping doubles it.
    EXPECT_EQ(desktop_exec_quote("/a b/$x`y\"z"), "\"/a b/\\\\$x\\\\`y\\\\\"z\"");
    // A percent sign is doubled so that it isn't read as a field code such as %u. One backslash
    // becomes four, since both layers of escaping double it.
    EXPECT_EQ(desktop_exec_quote("/100%/a\\b"), "\"/100%%/a\\\\\\\\b\"");
}

TEST(IniSet, KeepsOtherEntries) {
    EXPECT_EQ(ini_set("", "Default Applications", "k", "v"), "[Default Applications]\nk=v\n");
    std::string text = "[Added Associations]\nx=y\n\n[Default Applications]\ntext/plain=ed.desktop\nk=old\n";
    EXPECT_EQ(ini_set(text, "Default Applications", "k", "new"),
              "[Added Associations]\nx=y\n\n[Default Applications]\ntext/plain=ed.desktop\nk=new\n");
    // The new key goes right after the section's last entry, so the blank line before [Other]
    // stays where it was.
    EXPECT_EQ(ini_set("[Default Applications]\na=1\n\n[Other]\nb=2\n", "Default Applications", "k", "v"),
              "[Default Applications]\na=1\nk=v\n\n[Other]\nb=2\n");
}

TEST(SchemeHandler, WritesEntryAndDefaultEveryTime) {
    testsupport::TempDir dir;
    // Both variables belong to the whole process, so they must be set before the first
    // registration and are unset at the end for the tests that follow.
    setenv("XDG_DATA_HOME", (dir.path / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir.path / "config").c_str(), 1);
    std::filesystem::create_directories(dir.path / "config");
    std::ofstream(dir.path / "config" / "mimeapps.list") << "[Default Applications]\ntext/html=browser.desktop\n";
    register_scheme_handler("zuvo", "x.zuvo.desktop", "/old/lexora", "Lexora AI");
    register_scheme_handler("zuvo", "x.zuvo.desktop", "/new place/lexora", "Lexora AI");
    std::ifstream entry(dir.path / "data" / "applications" / "x.zuvo.desktop");
    std::string e((std::istreambuf_iterator<char>(entry)), {});
    EXPECT_NE(e.find("Exec=\"/new place/lexora\" %u\n"), std::string::npos) << e;
    EXPECT_NE(e.find("MimeType=x-scheme-handler/zuvo;"), std::string::npos);
    std::ifstream mime(dir.path / "config" / "mimeapps.list");
    std::string m((std::istreambuf_iterator<char>(mime)), {});
    // Comparing the whole file shows that two registrations leave one line for the scheme and keep
    // the text/html entry.
    EXPECT_EQ(m, "[Default Applications]\ntext/html=browser.desktop\nx-scheme-handler/zuvo=x.zuvo.desktop\n");
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
}
