#pragma once
// The meeting detection commands and the start-up step of meeting detection.
#include "src/dispatch.hpp"

namespace lexora {

// Start-up: manages the state (unless one is managed), creates the hidden prompt window and
// starts detection when it is enabled. A failure is logged and start-up goes on.
void init_meeting_prompt(shell::App& app);

}  // namespace lexora

namespace lexora::cmd {

json get_meeting_detection_enabled(CommandContext& ctx);
json set_meeting_detection_enabled(CommandContext& ctx);
json get_meeting_prompt_state(CommandContext& ctx);
json dismiss_meeting_prompt(CommandContext& ctx);
json meeting_prompt_ready(CommandContext& ctx);

}  // namespace lexora::cmd
