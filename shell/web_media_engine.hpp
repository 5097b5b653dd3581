// How the desktop window's media engine (GStreamer, in WebKitGTK's web processes) is set up:
// which audio output it plays to and which formats it must not open. The web processes inherit
// this process's environment, so the choice is made there once, before any thread or web
// process starts; the programs this process starts itself get the user's own setting back.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace shell {

/** The environment variable through which GStreamer takes the ranks of its elements. */
inline constexpr const char* kMediaFeatureRanksVariable = "GST_PLUGIN_FEATURE_RANK";

/**
 * Our ranks, then the user's own (`users_own`, the variable's value before ours; GStreamer takes
 * the last rank named for an element, so the user's win). A value that already begins with ours
 * (a restart of this program inherits it) is not given ours twice.
 */
std::string web_media_feature_ranks(const std::optional<std::string>& users_own);

/** The user's own ranks in a value that web_media_feature_ranks made (nullopt: the user had none). */
std::optional<std::string> users_media_feature_ranks(const std::string& ours_and_users);

/** Sets the window's media engine up in this process's environment. Call before any thread starts. */
void choose_web_media_engine();

/** A change of the environment that programs started by this process get: a value, or unset. */
struct EnvironmentChange {
    std::string name;
    std::optional<std::string> value;
};

/** What programs started by this process get back of the environment it started with. */
std::vector<EnvironmentChange> environment_restored_for_programs();

/** This process's environment ("NAME=value" each) as the programs it starts should have it. */
std::vector<std::string> environment_for_programs();

}  // namespace shell
