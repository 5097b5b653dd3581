/*
 * Registers this executable as the desktop's handler for the "zuvo" scheme. The entry and INI work
 * is forwarded to the shell's helpers, and register_url_protocol supplies the running executable's
 * path.
 */
#include "src/url_protocol.hpp"

#include "shell/desktop_entry.hpp"
#include "src/errors.hpp"
#include "src/logging.hpp"

namespace lexora {

namespace fs = std::filesystem;

// The desktop-entry helpers live in the shell (its deep-link and autostart services use them too).
std::string desktop_exec_quote(const std::string& arg) { return shell::desktop_exec_quote(arg); }

std::string ini_set(const std::string& text, const std::string& section, const std::string& key, const std::string& value) {
    return shell::ini_set(text, section, key, value);
}

void register_scheme_handler(const std::string& scheme, const std::string& desktop_id, const fs::path& executable,
                             const std::string& app_name) {
    try {
        shell::register_scheme_handler(scheme, desktop_id, executable, app_name);
    } catch (const std::runtime_error& e) {
        // Callers here expect lexora::Error, so the shell's runtime errors are rethrown as that
        // type with the same text; exceptions of other types pass through unchanged.
        throw Error(e.what());
    }
}

void register_url_protocol() {
    std::error_code ec;
    fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (ec) throw Error("cannot read the executable's path").caused_by(ec.message());
    register_scheme_handler("zuvo", "com.orvanelworks.lexora.zuvo.desktop", exe, "Lexora AI");
    LOG_DEBUG("lexora::custom_protocol", "Protocol handler registered successfully.");
}

}  // namespace lexora
