#include "shell/web_media_engine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <optional>
#include <string>

#include "src/process.hpp"

namespace {

const std::string kOurs = shell::web_media_feature_ranks(std::nullopt);

// The variable as a program started by the application sees it ("unset" when it has none).
std::string seen_by_a_program() {
    lexora::ProcessSpec job;
    job.argv = {"/bin/sh", "-c", "echo \"${GST_PLUGIN_FEATURE_RANK-unset}\""};
    job.keep_stdout = true;
    return lexora::run_process(job).out;
}

TEST(WebMediaEngine, OurRanksComeFirstSoThatTheUsersOwnWin) {
    // ALSA's output ranks above every other, OpenAL's next; MXF's readers are never used.
    EXPECT_EQ(kOurs, "alsasink:MAX,openalsink:65534,mxfdemux:NONE,avdemux_mxf:NONE");
    struct Case {
        std::optional<std::string> before;
        std::string set, users_own_back;
    } cases[] = {
        {std::nullopt, kOurs, ""},
        {"", kOurs, ""},
        {"pulsesink:MAX", kOurs + ",pulsesink:MAX", "pulsesink:MAX"},
        // a restart of the application inherits ours: not given twice, the user's kept
        {kOurs, kOurs, ""},
        {kOurs + ",pulsesink:MAX", kOurs + ",pulsesink:MAX", "pulsesink:MAX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before.value_or("(unset)"));
        EXPECT_EQ(shell::web_media_feature_ranks(c.before), c.set);
        EXPECT_EQ(shell::users_media_feature_ranks(c.set).value_or(""), c.users_own_back);
    }
}

TEST(WebMediaEngine, ProgramsStartedGetTheUsersOwnSettingBack) {
    ::setenv(shell::kMediaFeatureRanksVariable, "pulsesink:MAX", 1);
    shell::choose_web_media_engine();
    EXPECT_EQ(std::string(std::getenv(shell::kMediaFeatureRanksVariable)), kOurs + ",pulsesink:MAX");
    auto env = shell::environment_for_programs();
    EXPECT_EQ(std::count(env.begin(), env.end(), "GST_PLUGIN_FEATURE_RANK=pulsesink:MAX"), 1);
    EXPECT_EQ(std::count_if(env.begin(), env.end(), [](const std::string& e) { return e.rfind("GST_PLUGIN_FEATURE_RANK=", 0) == 0; }), 1);
    EXPECT_EQ(seen_by_a_program(), "pulsesink:MAX\n");

    ::unsetenv(shell::kMediaFeatureRanksVariable);
    shell::choose_web_media_engine();
    EXPECT_EQ(seen_by_a_program(), "unset\n");
    ::unsetenv(shell::kMediaFeatureRanksVariable);
}

}  // namespace
