#pragma once
// File drags onto a desktop window, taken by the shell instead of the page.
//
// A drag that offers files (a text/uri-list naming local files) never reaches the web view: the
// page sees none of its own drag events for it and learns of it only through the three events
// below. Other drags (text, web links, drags inside the page) are left to the page as usual.
//   "window://drag-enter"  {"paths": [absolute paths], "position": {"x", "y"}}  files came over the window
//   "window://drag-leave"  null                                                  they left without a drop
//   "window://drag-drop"   {"paths": [absolute paths], "position": {"x", "y"}}  they were dropped
// Positions are logical pixels inside the page. Every enter is followed by exactly one leave or drop.
#include <functional>
#include <string>
#include <vector>

#include "shell/json.hpp"

namespace shell {

inline constexpr const char* kDragEnterEvent = "window://drag-enter";
inline constexpr const char* kDragLeaveEvent = "window://drag-leave";
inline constexpr const char* kDragDropEvent = "window://drag-drop";

using DropEventSink = std::function<void(const std::string& event, const json& payload)>;

// Takes file drags on `web_view` (a WebKitWebView, untyped so this header needs no GTK) and
// reports them to `sink` on the event-loop thread. The connection lasts as long as the view.
void take_file_drops(void* web_view, DropEventSink sink);

// The local file paths of a text/uri-list (RFC 2483): "file:" addresses only, comments skipped.
std::vector<std::string> file_paths_from_uri_list(const std::string& uri_list);

}  // namespace shell
