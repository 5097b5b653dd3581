#pragma once
// The cloud credentials of this installation: the device identifier, generated once and kept in
// the configuration folder (mode 0600), and the optional account key (deployment setting
// LEXORA_CLOUD_KEY). Neither is ever logged.
#include <filesystem>

#include "src/cloud/pipeline.hpp"

namespace lexora::cloud {

inline constexpr const char* kDeviceIdFile = "cloud_device_id";

// Throws lexora::Error when the identifier cannot be read or created.
CloudCredentials cloud_credentials(const std::filesystem::path& config_dir);
std::string device_identifier(const std::filesystem::path& config_dir);

}  // namespace lexora::cloud
