/*
 * Finds the user's folders from environment variables with fixed fallbacks, then joins the XDG
 * ones with the application's identifier.
 */
#include "shell/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace shell {

std::filesystem::path home_dir() {
    // An empty HOME counts as unset; the user database is asked next.
    if (const char* h = std::getenv("HOME"); h && *h) return h;
    if (passwd* pw = getpwuid(getuid()); pw && pw->pw_dir) return pw->pw_dir;
    throw std::runtime_error("cannot resolve the home folder: HOME is not set");
}

std::filesystem::path xdg_dir(const char* variable, const char* fallback_below_home) {
    // XDG: a relative value is invalid and must be ignored.
    if (const char* v = std::getenv(variable); v && *v == '/') return v;
    return home_dir() / fallback_below_home;
}

std::filesystem::path temp_dir() {
    // A relative TMPDIR is ignored, since its meaning would change with the working directory.
    if (const char* t = std::getenv("TMPDIR"); t && *t == '/') return t;
    return "/tmp";
}

AppPaths resolve_app_paths(const std::string& identifier) {
    AppPaths p;
    p.home = home_dir();
    p.config = xdg_dir("XDG_CONFIG_HOME", ".config") / identifier;
    p.data = xdg_dir("XDG_DATA_HOME", ".local/share") / identifier;
    // Both names share one folder, so a file written through one is visible through the other.
    p.local_data = p.data;
    p.cache = xdg_dir("XDG_CACHE_HOME", ".cache") / identifier;
    p.log = p.config;
    p.temp = temp_dir();
    return p;
}

}  // namespace shell
