/*
 * Looks up deployment values by name, taking the environment first and a compiled-in table second.
 * The other two functions go through that one lookup: one gathers the page's settings into a JSON
 * object, the other turns a missing value into an Error. The environment is read afresh on every
 * call, while the table is built once.
 */
#include "src/deployment.hpp"

#include <cstdlib>
#include <map>

#include "deployment_defaults.hpp"
#include "src/errors.hpp"

namespace lexora {

std::optional<std::string> deployment_setting(std::string_view name) {
    static const std::map<std::string_view, const char*> defaults = {
        {"CLOUD_API_BASE", LEXORA_DEFAULT_CLOUD_API_BASE},
        {"LEXORA_CLOUD_KEY", LEXORA_DEFAULT_LEXORA_CLOUD_KEY},
        {"LEXORA_UPDATE_URL", LEXORA_DEFAULT_LEXORA_UPDATE_URL},
        {"LEXORA_UPDATE_PUBKEY", LEXORA_DEFAULT_LEXORA_UPDATE_PUBKEY},
        {"LEXORA_RELEASES_API", LEXORA_DEFAULT_LEXORA_RELEASES_API},
        {"LEXORA_RELEASES_DOWNLOAD", LEXORA_DEFAULT_LEXORA_RELEASES_DOWNLOAD},
        {"LEXORA_ONLINE_PROBES", LEXORA_DEFAULT_LEXORA_ONLINE_PROBES},
        {"LEXORA_CLAUDE_BASE", LEXORA_DEFAULT_LEXORA_CLAUDE_BASE},
        {"LEXORA_OPENAI_BASE", LEXORA_DEFAULT_LEXORA_OPENAI_BASE},
        {"LEXORA_WEBSITE_URL", LEXORA_DEFAULT_LEXORA_WEBSITE_URL},
        {"LEXORA_RELEASES_PAGE_URL", LEXORA_DEFAULT_LEXORA_RELEASES_PAGE_URL},
        {"LEXORA_FORUM_URL", LEXORA_DEFAULT_LEXORA_FORUM_URL},
        {"LEXORA_COMMUNITY_URL", LEXORA_DEFAULT_LEXORA_COMMUNITY_URL},
        {"LEXORA_BUG_REPORT_URL", LEXORA_DEFAULT_LEXORA_BUG_REPORT_URL},
        {"LEXORA_BUG_REPORT_ASSIGNEE", LEXORA_DEFAULT_LEXORA_BUG_REPORT_ASSIGNEE},
    };
    // getenv needs a terminated string, which a string_view does not promise, hence the copy.
    std::string key(name);
    // An empty variable counts as unset and falls through to the default, so it cannot blank a
    // default out.
    if (const char* v = std::getenv(key.c_str()); v && *v) return std::string(v);
    auto it = defaults.find(name);
    if (it != defaults.end() && it->second[0] != '\0') return std::string(it->second);
    return std::nullopt;
}

shell::json page_deployment_settings() {
    shell::json out = shell::json::object();
    for (const auto& s : kPageDeploymentSettings) {
        auto value = deployment_setting(s.name);
        // An unset setting still gets its member, with the value null.
        out[std::string(s.member)] = value ? shell::json(*value) : shell::json();
    }
    return out;
}

std::string require_deployment_setting(std::string_view name) {
    if (auto v = deployment_setting(name)) return *v;
    throw Error("the deployment setting " + std::string(name) + " is not set");
}

}  // namespace lexora
