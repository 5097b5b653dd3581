/*
 * Composes a diagnostic text from the commit text, an architecture chosen by the preprocessor and
 * the release the running kernel reports.
 */
#include "src/app_info.hpp"

#include <sys/utsname.h>

#include <fmt/format.h>

#ifndef LEXORA_COMMIT_HASH
#define LEXORA_COMMIT_HASH "3f938043"
#endif

namespace lexora {

std::string commit_hash() { return LEXORA_COMMIT_HASH; }

std::string os_version() {
    utsname u{};
    // A failed call and an empty release give the same answer, so the text has no blank version.
    if (uname(&u) != 0 || u.release[0] == '\0') return "Unknown";
    return u.release;
}

std::string app_info() {
#if defined(__x86_64__)
    const char* arch = "x86_64";
#elif defined(__aarch64__)
    const char* arch = "aarch64";
#else
    const char* arch = "unknown";
#endif
    return fmt::format("Commit Hash: {}\nArch: {}\nPlatform: {}\nOS: {}\nOS Version: {}", commit_hash(), arch, "linux",
                       "linux", os_version());
}

}  // namespace lexora
