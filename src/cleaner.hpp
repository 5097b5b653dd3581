#pragma once
// The start-up cleaner: log files of earlier days, working folders of earlier days and folders
// left behind by the updater. Each stage throws lexora::Error when it has to stop; the setup hook
// logs that and runs the next stage.
#include <filesystem>
#include <vector>

#include "shell/app.hpp"

namespace lexora {

void clean_old_logs(shell::App& app);
void clean_old_temp_folders(shell::App& app);
void clean_updater_leftovers(shell::App& app);

// The entries of `folder` whose names match the shell-style `name_pattern` ("log*.txt"), in byte
// order of their names. Only the name is a pattern: the folder is taken literally, so a folder
// whose name holds "*", "?" or "[" is safe. Throws lexora::Error when the folder cannot be read.
std::vector<std::filesystem::path> match_in_folder(const std::filesystem::path& folder, const char* name_pattern);

}  // namespace lexora
