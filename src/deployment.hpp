#pragma once
// Deployment settings: addresses and keys that a deployment sets. Each has a build-time default
// (a CMake cache variable, empty where there is no public default) and an environment variable of
// the same name that overrides it.
#include <optional>
#include <string>
#include <string_view>

#include "shell/json.hpp"

namespace lexora {

// The settings that the web page needs at run time, by the member name it reads them under. Keys
// and the update public key are not among them: a page never sees a secret.
struct PageDeploymentSetting {
    std::string_view member, name;
};
inline constexpr PageDeploymentSetting kPageDeploymentSettings[] = {
    {"claudeBase", "LEXORA_CLAUDE_BASE"},
    {"openaiBase", "LEXORA_OPENAI_BASE"},
    {"releasesDownload", "LEXORA_RELEASES_DOWNLOAD"},
    {"bugReportUrl", "LEXORA_BUG_REPORT_URL"},
    {"bugReportAssignee", "LEXORA_BUG_REPORT_ASSIGNEE"},
    {"websiteUrl", "LEXORA_WEBSITE_URL"},
    {"releasesPageUrl", "LEXORA_RELEASES_PAGE_URL"},
    {"forumUrl", "LEXORA_FORUM_URL"},
    {"communityUrl", "LEXORA_COMMUNITY_URL"},
    {"updateUrl", "LEXORA_UPDATE_URL"},
};
// {member: value or null when the setting is not set}, read now.
shell::json page_deployment_settings();

// The environment variable when set and not empty, else the build default when not empty.
std::optional<std::string> deployment_setting(std::string_view name);
// Same, but throws lexora::Error "the deployment setting NAME is not set" when there is none.
std::string require_deployment_setting(std::string_view name);

}  // namespace lexora
