#pragma once
// Deployment settings: addresses and keys that a deployment sets. Each has a build-time default
// (a CMake cache variable, empty where there is no public default) and an environment variable of
// the same name that overrides it.
#include <optional>
#include <string>
#include <string_view>

namespace lexora {

// The environment variable when set and not empty, else the build default when not empty.
std::optional<std::string> deployment_setting(std::string_view name);
// Same, but throws lexora::Error "the deployment setting NAME is not set" when there is none.
std::string require_deployment_setting(std::string_view name);

}  // namespace lexora
