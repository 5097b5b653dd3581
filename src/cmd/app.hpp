#pragma once
// Application and diagnostic commands.
#include "src/dispatch.hpp"

namespace lexora::cmd {

json get_commit_hash(CommandContext& ctx);

}  // namespace lexora::cmd
