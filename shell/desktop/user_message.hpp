#pragma once
// What a desktop start tells its user outside its window: that it cannot run, or what went wrong
// while it started. In a message box on the display, else (no display) in a notification over the
// session bus; the caller has written it to the standard error stream and the log as well.
#include <string>

namespace shell {

struct UserMessage {
    std::string app_name;    // "Lexora AI": the box's title and the notification's sender
    std::string identifier;  // the desktop entry's name
    std::string title;       // one line
    std::string text;        // the details, lines apart
};

enum class ToldBy { MessageBox, Notification, Nobody };

// On the main thread. `wait`: the box is answered before this returns (the process ends next);
// otherwise it opens beside the window and closes on its answer while the event loop runs.
ToldBy tell_desktop_user(const UserMessage& message, bool wait);

}  // namespace shell
