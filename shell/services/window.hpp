#pragma once
// Window control for the pages (service "window") and the events it sends them.
//
// Close guard: when the user closes a window whose page listens for "window://close-requested"
// (announced through "plugin:event|listen"), the shell keeps the window open and sends that event
// to the window with the payload {"label": LABEL}. The page decides: it calls
// "plugin:window|close" (or "destroy", or "hide") to go on, or does nothing to keep the window.
// A page that does not listen gets the normal close. Closing "main" ends the application with 0.
// The tray's Quit asks the page of "main" the same way, with the payload
// {"label": "main", "quit": true}: the page finishes its work and ends the application itself
// ("plugin:process|exit"); without a page that listens, Quit ends the application at once.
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

// Sends "window://close-requested" to the page of `label` when that page listens for it, with
// "quit": true when the whole application is to end. Answers whether the page was asked (if not,
// the caller closes or quits at once).
bool ask_page_before_closing(App& app, const std::string& label, bool quit = false);

using shell::file_paths_from_uri_list;

// A monitor as the pages see it: {name, position:{x,y}, size:{width,height}, workArea, scaleFactor}.
json monitor_json(const Monitor& m);

}  // namespace shell::services
