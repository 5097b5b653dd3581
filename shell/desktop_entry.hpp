#pragma once
// XDG desktop entries: quoting for the Exec key, INI edits, atomic file replacement, scheme
// handlers (x-scheme-handler/<scheme>) and the autostart entry. Failures throw std::runtime_error.
#include <filesystem>
#include <string>
#include <vector>

namespace shell {

// Quotes one argument for the Exec key of a desktop entry, so the launcher passes it through as
// one argument and never interprets it.
std::string desktop_exec_quote(const std::string& arg);

// Sets `key=value` in `[section]` of an INI-style text, adding the section or key when missing.
std::string ini_set(const std::string& text, const std::string& section, const std::string& key, const std::string& value);

// Replaces a file atomically: a temporary file beside it, flushed to disk, renamed over the target.
void write_file_atomically(const std::filesystem::path& target, const std::string& bytes, unsigned mode = 0644);

std::string read_text_file(const std::filesystem::path& path);  // "" when it cannot be read

// The running executable's full path (from /proc/self/exe), as it was at the first call: the
// process service asks at start, so an update installed over the file later changes nothing.
std::filesystem::path current_executable();

// Writes "<data home>/applications/<desktop_id>" for `scheme` and makes it the default handler of
// x-scheme-handler/<scheme> in "<config home>/mimeapps.list" (other entries are kept). Rewritten
// at every call.
void register_scheme_handler(const std::string& scheme, const std::string& desktop_id,
                             const std::filesystem::path& executable, const std::string& app_name);

// ---- autostart: "$XDG_CONFIG_HOME/autostart/<identifier>.desktop" ----
std::filesystem::path autostart_entry_path(const std::string& identifier);
// Writes the entry: it starts `executable` with `args` (each quoted) at sign-in.
void autostart_enable(const std::string& identifier, const std::string& app_name,
                      const std::filesystem::path& executable, const std::vector<std::string>& args);
void autostart_disable(const std::string& identifier);  // a missing entry is no error
// True when the entry exists and is not switched off (Hidden=true or X-GNOME-Autostart-enabled=false).
bool autostart_is_enabled(const std::string& identifier);

}  // namespace shell
