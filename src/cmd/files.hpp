#pragma once
// File-path commands: default and free output paths, working-folder paths, folder listings,
// revealing paths in the file manager.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/dispatch.hpp"

namespace lexora::cmd {

json get_save_path(CommandContext& ctx);
json get_default_projects_path(CommandContext& ctx);
json get_path_dst(CommandContext& ctx);
json get_temp_path(CommandContext& ctx);
json glob_files(CommandContext& ctx);
json open_path(CommandContext& ctx);
json pick_media_paths(CommandContext& ctx);

}  // namespace lexora::cmd

namespace lexora {

// The bodies of the commands above (exposed for tests). Each throws lexora::Error.
json save_path_for(const std::string& src_path, const std::string& target_ext);  // {"name","path"}
std::string free_destination_path(const std::string& src, const std::string& suffix);
std::string temp_path_extension(const std::string& ext);  // "m4a" unless 1-10 ASCII letters/digits
std::vector<std::string> list_media_files(const std::string& folder, const std::vector<std::string>& patterns,
                                          bool recursive);
std::filesystem::path default_projects_path();  // <Documents>/Zuvo

}  // namespace lexora
