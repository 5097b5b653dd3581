/*
 * Answers which links this process was started with by filtering its own command line, and at
 * registration makes the executable the desktop's handler for the manifest's scheme, if it has
 * one.
 */
#include <fstream>

#include "shell/desktop_entry.hpp"
#include "shell/services/deep_link.hpp"
#include "shell/services/register.hpp"
#include "shell/services/service.hpp"

namespace shell::services {

namespace {

std::vector<std::string> own_argv() {
    // The kernel ends each argument here with a NUL byte, so getline splits on '\0' and keeps
    // spaces and empty arguments intact.
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> out;
    for (std::string arg; std::getline(in, arg, '\0');) out.push_back(arg);
    return out;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

std::vector<std::string> deep_links_in(const std::vector<std::string>& argv, const std::string& scheme) {
    std::vector<std::string> out;
    if (scheme.empty()) return out;
    // With the scheme "lexora", "LEXORA:x" passes and "lexorax:y" does not; a match is returned in
    // its original spelling.
    std::string prefix = lower(scheme) + ":";
    for (std::size_t i = 1; i < argv.size(); ++i)
        if (lower(argv[i].substr(0, prefix.size())) == prefix) out.push_back(argv[i]);
    return out;
}

void register_deep_link_service(App& app) {
    Service s("deep-link");
    s.op("get_current", [](Call& c) -> json {
        auto links = deep_links_in(own_argv(), c.app.manifest().deep_link_scheme);
        return links.empty() ? json() : json(links);
    });
    s.install(app);

    const std::string& scheme = app.manifest().deep_link_scheme;
    if (scheme.empty()) return;
    // A failed registration costs only a warning: the service is already installed and start-up
    // goes on.
    try {
        register_scheme_handler(scheme, app.manifest().identifier + "." + scheme + ".desktop", current_executable(),
                                app.manifest().product_name);
    } catch (const std::exception& e) {
        app.warn("could not register the `" + scheme + "` links: " + e.what());
    }
}

}  // namespace shell::services
