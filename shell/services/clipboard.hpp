#pragma once
// Clipboard (service "clipboard-manager"):
//   write_text {text, label?} → null
// The desktop front end puts the text on the system clipboard (GtkClipboard, CLIPBOARD
// selection); the browser front end keeps it in memory, where clipboard_text() reads it.
#include <optional>
#include <string>

#include "shell/app.hpp"

namespace shell::services {

void register_clipboard_service(App& app);
// The text last written in the browser front end (nothing before the first write).
std::optional<std::string> clipboard_text(App& app);

}  // namespace shell::services
