// Log filters, the JSON line layout and the file output.
#include <gtest/gtest.h>

#include <fstream>

#include "src/errors.hpp"
#include "src/logging.hpp"
#include "tests/support/process.hpp"

using namespace lexora::logging;

TEST(LogFilter, Directives) {
    struct Case {
        const char* filter;
        Level level;
        const char* target;
        bool passes;
    };
    // A directive's target covers the targets nested below it, so "lexora" matches
    // "lexora::setup", and a bare level covers every target. Specificity decides, not position: in
    // "warn,lexora=off" an ERROR from "lexora::x" is silenced although "warn" alone would pass it.
    // Invalid pieces are dropped without spoiling the rest.
    std::vector<Case> cases = {
        {"lexora=DEBUG", Level::Debug, "lexora::setup", true},
        {"lexora=DEBUG", Level::Trace, "lexora::setup", false},
        {"lexora=DEBUG", Level::Error, "shell::serve", false},  // nothing from other components
        {"info", Level::Info, "shell::serve", true},
        {"info", Level::Debug, "lexora", false},
        {"", Level::Error, "anything", true},                    // no directive: ERROR everywhere
        {"", Level::Warn, "anything", false},
        {"???,=,x=loud", Level::Error, "lexora", true},          // nothing valid: ERROR everywhere
        {"???,=,x=loud", Level::Warn, "lexora", false},
        {"lexora::cloud=trace,info", Level::Trace, "lexora::cloud::upload", true},
        {"lexora::cloud=trace,info", Level::Debug, "lexora::setup", false},
        {"lexora::cloud=trace,info", Level::Info, "lexora::setup", true},
        {"lexora=warn,lexora::setup=debug", Level::Debug, "lexora::setup", true},  // most specific wins
        {"lexora=warn,lexora::setup=debug", Level::Info, "lexora::cleaner", false},
        {"warn,lexora=off", Level::Error, "lexora::x", false},
    };
    for (auto& c : cases)
        EXPECT_EQ(Filter::parse(c.filter).allows(c.level, c.target), c.passes)
            << '"' << c.filter << "\" " << level_name(c.level) << " " << c.target;
}

TEST(LogLine, JsonMembersInOrder) {
    // 2026-12-13T21:15:00.123456Z
    long long micros = 1797196500LL * 1000000 + 123456;
    // The input is microseconds since the Unix epoch; all six fraction digits are kept.
    EXPECT_EQ(utc_timestamp(micros), "2026-12-13T21:15:00.123456Z");
    // Compared as text, because parsing would hide the member order. The real newline in the
    // message must come out as a backslash and an n, which keeps each event on one physical line.
    EXPECT_EQ(json_line(Level::Debug, "lexora::setup", "say \"hi\"\n", micros),
              R"({"timestamp":"2026-12-13T21:15:00.123456Z","level":"DEBUG","fields":{"message":"say \"hi\"\n"},"target":"lexora::setup"})");
}

TEST(LogFile, AppendsOneLinePerEventThroughItsFilter) {
    testsupport::TempDir dir;
    auto path = dir.path / "log_test.txt";
    // The temporary stream closes at the end of this statement, so the line is in the file before
    // logging opens it.
    std::ofstream(path) << "earlier line\n";
    install(path, "lexora=DEBUG", "");
    // Only this event passes: the next is finer than DEBUG, and the third has a target the filter
    // does not name, so even ERROR is dropped.
    LOG_DEBUG("lexora::setup", "value {}", 42);
    LOG_TRACE("lexora::setup", "too fine");
    LOG_ERROR("shell", "not ours");
    uninstall();
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // Fatal on a mismatch, since lines[1] is read below. The two lines are the existing one, which
    // must survive, and the single event.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "earlier line");
    auto line = shell::json::parse(lines[1]);
    EXPECT_EQ(line["fields"]["message"], "value 42");
    EXPECT_EQ(line["target"], "lexora::setup");
}

TEST(LogFile, UnopenableFileIsAnError) {
    testsupport::TempDir dir;
    try {
        // The parent directory does not exist, and install must report that instead of creating
        // it.
        install(dir.path / "missing" / "log.txt", "info", "");
        FAIL() << "expected an error";
    } catch (const lexora::Error& e) {
        // Only the start is compared, as the temporary path differs between runs.
        EXPECT_EQ(std::string(e.what()).rfind("failed to open file at ", 0), 0u);
        EXPECT_EQ(e.causes().size(), 1u);
    }
}
