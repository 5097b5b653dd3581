#pragma once
// The desktop front end: GTK 3 windows with WebKitGTK web views.
//
// All windows share one web context with a persistent website data manager (web storage is
// shared). Pages come from the "lexora-app" scheme, which serves the embedded assets by exact key;
// the page reaches the backend through the "lexora" script message handler:
//   page -> native  window.webkit.messageHandlers.lexora.postMessage(JSON.stringify(msg))
//                   {"kind":"invoke","id":N,"cmd":NAME,"args":{...}}
//                   {"kind":"emit","event":NAME,"payload":P,"target":LABEL|null}
//   native -> page  window.__LEXORA__.resolve(id, ok, value)
//                   window.__LEXORA__.event({"event":NAME,"payload":P})
// and finds its own window label in window.__LEXORA_WINDOW__ and its media server's origin and
// token in window.__LEXORA_MEDIA__ = {origin, token} (both set before any page script runs; see
// media_server.hpp for why media do not come from the app scheme).
// Navigation is locked to the app's origin.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "shell/app.hpp"
#include "shell/serve/serve_frontend.hpp"  // HttpRequest, HttpResponse, HttpRoute

namespace shell {

inline constexpr const char* kAppScheme = "lexora-app";
inline constexpr const char* kAppOrigin = "lexora-app://localhost";

// True for "lexora-app://localhost" and everything below "lexora-app://localhost/".
bool is_app_uri(const std::string& uri);
// The address a window loads for its options' url ("index.html" -> "lexora-app://localhost/index.html").
std::string app_page_uri(const std::string& url);

// Throws std::runtime_error when no display can be opened. Call on the main thread.
// `for_automation`: a WebDriver service started this process (WebKitWebDriver, which also sets
// WEBKIT_INSPECTOR_SERVER); its session drives the main window. Never allowed otherwise.
std::unique_ptr<Frontend> make_desktop_frontend(bool for_automation = false);
// Connects the front end to the application it shows (after the App exists, before any window):
// creates the shared web context with its data folders below the App's data and cache folders.
void attach_desktop_app(Frontend& desktop_frontend, App& app);

// Extra routes of the app scheme (for example local media, with Range answers): a request whose
// path starts with `prefix` is answered by `route`, which runs on a thread of its own.
void add_desktop_route(Frontend& desktop_frontend, const std::string& prefix, HttpRoute route);
// Routes of the media server (see media_server.hpp): a media element's address must be one of
// these to play. `route` runs on a worker thread and gets the path percent-decoded.
void add_desktop_media_route(Frontend& desktop_frontend, const std::string& prefix, HttpRoute route);
// True when the front end is the desktop front end (add_desktop_route may be called on it).
bool is_desktop_frontend(const Frontend& frontend);

// The most bytes the app scheme's answers held in memory at once since the last restart: bodies
// given whole, from the answer until the engine lets them go. A file's answer holds none (it is
// read from the file as the engine asks), however fast or slow the engine and the page are.
std::uint64_t answer_memory_peak();
void restart_answer_memory_peak();  // from what the answers hold now

// Runs JavaScript in a window's page (call on the event-loop thread). `done` gets the result as
// JSON text ("null" for undefined) or nothing with an error text when it failed or no such window.
using ScriptDone = std::function<void(std::optional<std::string> result_json, std::string error)>;
void evaluate_script(Frontend& desktop_frontend, const std::string& label, const std::string& script, ScriptDone done);

// Called on the event-loop thread for every real window right after it is built, with its
// GtkWindow and WebKitWebView (as untyped pointers, so this header needs no GTK); services use it
// to connect signals of their own (for example file drops). Register before windows are created.
using DesktopWindowHook = std::function<void(const std::string& label, void* gtk_window, void* web_view)>;
void on_desktop_window(Frontend& desktop_frontend, DesktopWindowHook hook);

}  // namespace shell
