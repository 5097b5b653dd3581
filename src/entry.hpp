#pragma once
// The process entry: builds the manifest and the shell, runs the setup hook and the event loop.
#include <string>
#include <vector>

namespace lexora {

int process_main(int argc, char** argv);

// The arguments of this start, program path first (what `get_argv` answers).
const std::vector<std::string>& launch_argv();

// True when the arguments after the program path are exactly "--hidden" (a `--serve` selecting
// the browser front end is not counted).
bool started_hidden(const std::vector<std::string>& argv);

}  // namespace lexora
