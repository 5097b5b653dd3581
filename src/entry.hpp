#pragma once
// The process entry: builds the manifest and the shell, runs the setup hook and the event loop.
#include <string>
#include <vector>

namespace lexora {

// Starts the desktop window for a WebDriver session (the desktop end-to-end tests): only a start
// with this argument lets WebKitWebDriver drive the window.
inline constexpr const char* kAutomationArg = "--automation";

int process_main(int argc, char** argv);

// The arguments of this start, program path first.
const std::vector<std::string>& launch_argv();

// The arguments as the page sees them (what `get_argv` answers): the program path and what follows
// it, without the `--serve` that selects the browser front end nor the `--automation` of a test,
// so that such a start looks to the page exactly like a user's start of the desktop application.
std::vector<std::string> program_arguments(const std::vector<std::string>& argv);

// True when the arguments after the program path are exactly "--hidden" (a `--serve` selecting
// the browser front end is not counted).
bool started_hidden(const std::vector<std::string>& argv);

}  // namespace lexora
