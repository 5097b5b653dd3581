#pragma once
// Commands of the desktop integration: the tray icon and keep-awake.
#include "src/dispatch.hpp"

namespace lexora::cmd {

json set_tray(CommandContext& ctx);
json keepawake_start(CommandContext& ctx);
json keepawake_stop(CommandContext& ctx);

}  // namespace lexora::cmd
