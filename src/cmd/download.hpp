#pragma once
// The verified file download command.
#include "src/dispatch.hpp"

namespace lexora::cmd {

// Arguments: "url", "path"; optional "checksumsUrl" (a SHA-256 list the body must match, looked up
// by the URL's file name) and "executable" (make the verified file executable; needs checksumsUrl).
json download_file(CommandContext& ctx);

}  // namespace lexora::cmd
