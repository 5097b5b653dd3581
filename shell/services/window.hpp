#pragma once
// Window control for the pages (service "window") and the events it sends them.
//
// Close guard: when the user closes a window whose page listens for "window://close-requested"
// (announced through "plugin:event|listen"), the shell keeps the window open and sends that event
// to the window with the payload {"label": LABEL}. The page decides: it calls
// "plugin:window|close" (or "destroy", or "hide") to go on, or does nothing to keep the window.
// A page that does not listen gets the normal close. Closing "main" ends the application with 0.
//
// File drags (desktop front end): the shell takes them and tells the window's page with the events
// "window://drag-enter", "window://drag-leave" and "window://drag-drop" (see desktop/file_drop.hpp).
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/desktop/file_drop.hpp"
#include "shell/json.hpp"

namespace shell::services {

inline constexpr const char* kCloseRequestedEvent = "window://close-requested";

void register_window_service(App& app);

using shell::file_paths_from_uri_list;

// A monitor as the pages see it: {name, position:{x,y}, size:{width,height}, workArea, scaleFactor}.
json monitor_json(const Monitor& m);

}  // namespace shell::services
