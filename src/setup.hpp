#pragma once
#include "shell/app.hpp"

namespace lexora {

// The setup hook: runs once before the event loop. Throws lexora::Error for the failures that end
// start-up through the build; stops the process itself (status 101) for the fatal ones.
void setup_app(shell::App& app);

}  // namespace lexora
