#pragma once
// Window control for the pages (service "window") and the events it sends them.
//
// Close guard: when the user closes a window whose page listens for "window://close-requested"
// (announced through "plugin:event|listen"), the shell keeps the window open and sends that event
// to the window with the payload {"label": LABEL}. The page decides: it calls
// "plugin:window|close" (or "destroy", or "hide") to go on, or does nothing to keep the window.
// A page that does not listen gets the normal close. Closing "main" ends the application with 0.
//
// File drops (desktop front end): files dropped on a window reach its page as the event
// "window://drag-drop" with the payload {"paths": [absolute paths], "position": {"x", "y"}}
// (position in logical pixels inside the page); the page's own drop events still fire.
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/json.hpp"

namespace shell::services {

inline constexpr const char* kCloseRequestedEvent = "window://close-requested";
inline constexpr const char* kDragDropEvent = "window://drag-drop";

void register_window_service(App& app);

// The local file paths of a text/uri-list (RFC 2483): "file:" addresses only, comments skipped.
std::vector<std::string> file_paths_from_uri_list(const std::string& uri_list);

// A monitor as the pages see it: {name, position:{x,y}, size:{width,height}, workArea, scaleFactor}.
json monitor_json(const Monitor& m);

}  // namespace shell::services
