#pragma once
// What the build and the system are: the commit text and the diagnostic text of crash reports.
#include <string>

namespace lexora {

std::string commit_hash();  // fixed at build time
std::string app_info();     // "Commit Hash: ...\nArch: ...\nPlatform: ...\nOS: ...\nOS Version: ..."
std::string os_version();   // the kernel release, or "Unknown"

}  // namespace lexora
