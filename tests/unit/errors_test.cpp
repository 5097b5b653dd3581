/*
 * Pins down the exact text of an Error, which is its message, then its causes, then its location,
 * with an empty part left out, and the JSON form of a command error.
 */
#include <gtest/gtest.h>

#include "src/errors.hpp"

using lexora::Error;

TEST(ErrorText, LayoutForEachNumberOfCauses) {
    struct Case {
        std::vector<std::string> causes;
        std::string expected_middle;
    };
    // A lone cause is just indented; two or more are numbered from 0. Further lines of a cause
    // line up under its first, and a blank line gets no spaces.
    std::vector<Case> cases = {
        {{}, ""},
        {{"C"}, "\n\nCaused by:\n    C"},
        {{"first", "second"}, "\n\nCaused by:\n   0: first\n   1: second"},
        {{"two\nlines"}, "\n\nCaused by:\n    two\n    lines"},
        {{"a\n\nb", "c"}, "\n\nCaused by:\n   0: a\n\n      b\n   1: c"},
    };
    for (auto& c : cases) {
        Error e("M");
        e.set_location("src/x.cpp:3:7");
        for (auto& cause : c.causes) e.caused_by(cause);
        EXPECT_EQ(e.text(), "M" + c.expected_middle + "\n\nLocation:\n    src/x.cpp:3:7");
    }
}

TEST(ErrorText, WithoutLocationEndsAfterCauses) {
    Error e("M");
    e.set_location("");
    e.caused_by("C");
    EXPECT_EQ(e.text(), "M\n\nCaused by:\n    C");
    EXPECT_STREQ(e.what(), "M");
}

TEST(ErrorText, WrapKeepsChainAndOriginalSite) {
    Error inner("inner");
    inner.caused_by("root");
    Error outer = inner.wrap("outer");
    EXPECT_EQ(outer.message(), "outer");
    // wrap puts the old message before the old causes, so the list runs from the nearest cause to
    // the root.
    EXPECT_EQ(outer.causes(), (std::vector<std::string>{"inner", "root"}));
    EXPECT_EQ(outer.location(), inner.location());
    EXPECT_NE(inner.location().find("errors_test.cpp:"), std::string::npos);
}

TEST(CommandErrorValue, CodeThenMessage) {
    lexora::CommandError e("invalid_audio", "no audio");
    EXPECT_EQ(lexora::command_error_value(e).dump(), R"({"code":"invalid_audio","message":"no audio"})");
    EXPECT_EQ(e.text(), "[invalid_audio] no audio");
}
