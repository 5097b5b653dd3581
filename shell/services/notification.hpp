#pragma once
// Desktop notifications over org.freedesktop.Notifications on the session bus, for the service
// "notification" and for a start that has no window to speak in.
#include <string>

namespace shell::services {

struct DesktopNotification {
    std::string app_name;    // "Lexora AI"
    std::string identifier;  // the desktop entry's name, "com.orvanelworks.lexora"
    std::string title;
    std::string body;
    std::string icon;
};

// Hands the notification to the desktop's notification server. Throws ServiceError (a clear text)
// without a session bus or a server that takes it, or with texts that are not UTF-8.
void notify_desktop(const DesktopNotification& notification);

}  // namespace shell::services
