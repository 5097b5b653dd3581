#include "src/cmd/app.hpp"

#include "src/app_info.hpp"

namespace lexora::cmd {

json get_commit_hash(CommandContext&) { return commit_hash(); }

}  // namespace lexora::cmd
