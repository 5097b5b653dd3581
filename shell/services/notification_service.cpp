// Service "notification": desktop notifications over org.freedesktop.Notifications (session bus).
//   is_permission_granted → true;  request_permission, permission_state, check_permissions → "granted"
//   notify / show {options: {title, body?, icon?}} → null (the server's id is not needed by pages)
//   batch {notifications: [options...]} → null
//   get_active, get_pending, list_channels → [];  cancel, remove_active, create_channel,
//   delete_channel, register_action_types, register_listener → null (nothing to do here)
// Without a session bus or a notification server, notify fails with a clear error.
#include <gio/gio.h>

#include <cstdlib>

#include "shell/services/notification.hpp"
#include "shell/services/register.hpp"
#include "shell/services/service.hpp"

namespace shell::services {

namespace {

// Shows desktop notifications for pages by calling the session bus's notification server, and
// answers the other calls of the service with fixed values. A page's options become a
// DesktopNotification, which notify_desktop checks and sends over a bus connection opened for that
// one message. No state is kept between calls, and a failure comes back as a ServiceError. Sending
// blocks until the server replies or the timeout in milliseconds passes, so those calls run in the
// background.
constexpr int kCallTimeoutMs = 10000;

// A missing key, a value that is not a string, or options that are no object give an empty text
// instead of an error.
std::string text_member(const json& o, const char* key) {
    return o.is_object() && o.contains(key) && o[key].is_string() ? o[key].get<std::string>() : std::string();
}

void send_notification(App& app, const json& options) {
    DesktopNotification notification{app.manifest().product_name, app.manifest().identifier, text_member(options, "title"),
                                      text_member(options, "body"), text_member(options, "icon")};
    // A title of 5 or none at all reads as empty, so the notification carries the application's
    // name.
    if (notification.title.empty()) notification.title = notification.app_name;
    notify_desktop(notification);
}

}  // namespace

void notify_desktop(const DesktopNotification& n) {
    // GLib's string values must be UTF-8, so this is checked before one is built from the page's
    // texts.
    if (!is_valid_utf8(n.title) || !is_valid_utf8(n.body) || !is_valid_utf8(n.icon))
        throw ServiceError("the notification's texts must be UTF-8");
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (!address || !*address)
        throw ServiceError("cannot show a notification: no desktop session bus (DBUS_SESSION_BUS_ADDRESS is not set)");
    GError* error = nullptr;
    // Opens a private connection instead of GLib's shared one, so closing it below disturbs no
    // other user of the bus. The flags make it authenticate and register with the bus, which
    // method calls need.
    GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
        address,
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (!bus) {
        // The message is copied before the error that owns it is freed.
        std::string why = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        throw ServiceError("cannot show a notification: the session bus is not reachable: " + why);
    }
    // g_variant_new takes the contents of both builders, so they need no clearing afterwards. No
    // actions are added, so that list goes out empty.
    GVariantBuilder actions, hints;
    g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
    g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
    g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(n.identifier.c_str()));
    // The 0 asks for a new notification instead of replacing one, and -1 leaves its duration to
    // the server. The call takes over the argument tuple, so it is not freed here.
    GVariant* reply = g_dbus_connection_call_sync(
        bus, "org.freedesktop.Notifications", "/org/freedesktop/Notifications", "org.freedesktop.Notifications",
        "Notify",
        g_variant_new("(susssasa{sv}i)", n.app_name.c_str(), 0u, n.icon.c_str(), n.title.c_str(), n.body.c_str(), &actions,
                      &hints, -1),
        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, kCallTimeoutMs, nullptr, &error);
    // Closed on success and failure alike, before the reply is looked at. Its own errors are
    // ignored, so `error` still holds the call's.
    g_dbus_connection_close_sync(bus, nullptr, nullptr);
    g_object_unref(bus);
    if (!reply) {
        std::string why = error ? error->message : "unknown error";
        if (error) g_error_free(error);
        throw ServiceError("cannot show a notification: the notification server did not accept it: " + why);
    }
    g_variant_unref(reply);
}

void register_notification_service(App& app) {
    Service s("notification");
    s.op("is_permission_granted", [](Call&) -> json { return true; });
    // The desktop is not asked: permission counts as granted, and a missing server shows up when a
    // notification is sent.
    for (const char* op : {"request_permission", "permission_state", "check_permissions"})
        s.op(op, [](Call&) -> json { return "granted"; });
    for (const char* op : {"notify", "show"})
        s.op(op, [](Call& c) -> json {
            json options = arg_object(c, "options");
            send_notification(c.app, options);
            return nullptr;
        }, Run::Background);
    s.op("batch", [](Call& c) -> json {
        json list = arg_value(c, "notifications");
        if (!list.is_array()) invalid_arg(c, "notifications", "expected a list of notifications");
        // Sent one after another; the first failure ends the batch, with the earlier ones already
        // handed over. An entry that is no object still gives a notification titled with the
        // application's name.
        for (auto& options : list) send_notification(c.app, options);
        return nullptr;
    }, Run::Background);
    for (const char* op : {"get_active", "get_pending", "list_channels"}) s.op(op, [](Call&) -> json { return json::array(); });
    for (const char* op : {"cancel", "remove_active", "create_channel", "delete_channel", "register_action_types",
                           "register_listener"})
        s.op(op, [](Call&) -> json { return nullptr; });
    s.install(app);
}

}  // namespace shell::services
