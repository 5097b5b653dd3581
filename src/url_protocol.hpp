#pragma once
// Registration of URL schemes with the desktop: an XDG desktop entry that starts this executable
// with the URL as its one argument, and the scheme's default handler in mimeapps.list.
#include <filesystem>
#include <string>

namespace lexora {

// Writes "<data home>/applications/<desktop_id>" for `scheme` and makes it the default handler of
// x-scheme-handler/<scheme> in "<config home>/mimeapps.list" (other entries are kept). Rewritten
// at every call. Throws lexora::Error.
void register_scheme_handler(const std::string& scheme, const std::string& desktop_id,
                             const std::filesystem::path& executable, const std::string& app_name);

// Registers the "zuvo" protocol for the running executable; logs on success, throws lexora::Error.
void register_url_protocol();

// Quotes one argument for the Exec key of a desktop entry, so the launcher passes it through as
// one argument and never interprets it (exposed for tests).
std::string desktop_exec_quote(const std::string& arg);

// Sets `key=value` in `[section]` of an INI-style text, adding the section or key when missing.
std::string ini_set(const std::string& text, const std::string& section, const std::string& key, const std::string& value);

}  // namespace lexora
