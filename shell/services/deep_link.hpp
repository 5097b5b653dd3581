#pragma once
// Deep links (service "deep-link") for the manifest's scheme ("lexora"). At start the scheme is
// registered with the desktop as an XDG scheme handler: "<data home>/applications/
// <identifier>.<scheme>.desktop" starts this executable with the link as its one argument, and
// mimeapps.list names it the default for x-scheme-handler/<scheme>. A link therefore arrives as a
// program argument: of this process at start, or of a second start, whose arguments reach the
// running instance through the "single-instance" event.
//   get_current → [links of this process's arguments] | null when there are none
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace shell::services {

void register_deep_link_service(App& app);
// The arguments (program path excluded) that are links of `scheme` (scheme compared without case).
std::vector<std::string> deep_links_in(const std::vector<std::string>& argv, const std::string& scheme);

}  // namespace shell::services
