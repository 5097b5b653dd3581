#pragma once
// Commands that name and replace the settings file.
#include <string>

#include "src/dispatch.hpp"

namespace lexora {

// Replaces "app_config.json" with `contents`, byte for byte: the contents must be one JSON
// object; temporary file "app_config.json.tmp", fsync, rename; then the store merges what was
// written. Throws lexora::Error; nothing is touched when the contents are refused.
void replace_config_file(shell::App& app, const std::string& contents);

namespace cmd {

json get_config_path(CommandContext& ctx);          // the settings file's full path
json write_config_atomically(CommandContext& ctx);  // {"contents": string} -> null

}  // namespace cmd
}  // namespace lexora
