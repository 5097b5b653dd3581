#pragma once
#include "shell/manifest.hpp"

namespace lexora {

// The application manifest, from the document embedded at build time (ui/lexora.manifest.json)
// and the deployment settings of the updater. Throws when the document is malformed.
shell::Manifest build_app_manifest();

}  // namespace lexora
