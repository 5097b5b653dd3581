// Notifications against a small org.freedesktop.Notifications service of our own on the test
// session bus, and the error without a bus.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "shell/services/register.hpp"
#include "tests/support/test_app.hpp"
#include "tests/unit/service_call.hpp"

using shell::json;
using testsupport::call_service;

namespace {

// Describes only Notify, with its eight inputs and one output. GDBus checks the arguments of an
// incoming call against this description before it calls the handler, which can therefore read
// them by position.
const char* kXml = R"(<node><interface name="org.freedesktop.Notifications">
  <method name="Notify"><arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
    <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
    <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/></method>
</interface></node>)";

// Records every Notify call as {app, summary, body}.
class FakeNotifications {
public:
    // Starts the service on its own thread and blocks until the bus name has been requested or the
    // connection has failed. After that, owned() tells whether calls to the name will arrive here.
    FakeNotifications() {
        std::promise<bool> ready;
        auto started = ready.get_future();
        thread_ = std::thread([this, &ready] {
            context_ = g_main_context_new();
            // GDBus delivers the calls for a registered object in the context that was the
            // thread's default at registration. Without this push they would go to the global
            // context, which this thread does not run.
            g_main_context_push_thread_default(context_);
            loop_ = g_main_loop_new(context_, FALSE);
            // Opens a private connection rather than the one GLib shares across the process, so
            // the service is a bus client of its own.
            GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
                std::getenv("DBUS_SESSION_BUS_ADDRESS"),
                GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                nullptr, nullptr, nullptr);
            if (!bus) {
                ready.set_value(false);
                return;
            }
            GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kXml, nullptr);
            static const GDBusInterfaceVTable vtable = {
                [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* params,
                   GDBusMethodInvocation* invocation, gpointer self) {
                    const gchar *app, *icon, *summary, *body;
                    guint32 replaces;
                    // The "&s" format borrows the string from params without copying it. The
                    // pointers are valid only during this handler, and building the json entry
                    // below makes the copies.
                    g_variant_get_child(params, 0, "&s", &app);
                    g_variant_get_child(params, 1, "u", &replaces);
                    g_variant_get_child(params, 2, "&s", &icon);
                    g_variant_get_child(params, 3, "&s", &summary);
                    g_variant_get_child(params, 4, "&s", &body);
                    auto* me = static_cast<FakeNotifications*>(self);
                    {
                        // This runs on the service thread while the test reads the list from its
                        // own.
                        std::lock_guard lock(me->mutex_);
                        me->calls_.push_back({{"app", app}, {"summary", summary}, {"body", body}});
                    }
                    // Sent after the call is recorded, so a client that has received the reply can
                    // rely on finding its call in the list. The 7 is just some notification id.
                    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 7u));
                },
                nullptr, nullptr, {}};
            // The object is registered before the name is requested, so it already exists when the
            // first call to the name can arrive.
            g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, this,
                                              nullptr, nullptr);
            // The flag 4 asks the bus not to queue for a name that is taken, and reply code 1
            // means that this connection now owns it. With another notification server running,
            // the code differs and owned() is false.
            GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                      "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4u),
                                                      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
            guint32 code = 0;
            if (r) {
                g_variant_get(r, "(u)", &code);
                g_variant_unref(r);
            }
            ready.set_value(code == 1);
            g_main_loop_run(loop_);
            g_dbus_connection_close_sync(bus, nullptr, nullptr);
            g_object_unref(bus);
            g_dbus_node_info_unref(node);
        });
        owned_ = started.get();
    }
    // The thread is joined before any member is destroyed, because its handler uses the mutex and
    // the list.
    ~FakeNotifications() {
        if (loop_) {
            GMainLoop* loop = loop_;
            g_main_context_invoke(context_, [](gpointer l) { g_main_loop_quit(static_cast<GMainLoop*>(l)); return G_SOURCE_REMOVE; }, loop);
        }
        thread_.join();
    }
    bool owned() const { return owned_; }
    // Returns a copy made under the lock, so the caller can inspect it while further calls come
    // in.
    std::vector<json> calls() {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    std::mutex mutex_;
    std::vector<json> calls_;
    // The service thread sets this and loop_ before it fulfils the promise, and the constructor's
    // wait on that promise makes both visible to the destructor.
    GMainContext* context_ = nullptr;
    GMainLoop* loop_ = nullptr;
    std::thread thread_;
    bool owned_ = false;
};

}  // namespace

TEST(Notification, NotifyReachesTheNotificationServer) {
    if (!std::getenv("DBUS_SESSION_BUS_ADDRESS")) GTEST_SKIP() << "needs a session bus (scripts/with-session)";
    FakeNotifications server;
    // Stops here if another service holds the name, since the notification would then go there and
    // not to this list.
    ASSERT_TRUE(server.owned());
    testsupport::TestApp t(true);
    shell::services::register_notification_service(*t.app);
    EXPECT_EQ(call_service(*t.app, "plugin:notification|is_permission_granted").value, true);
    EXPECT_EQ(call_service(*t.app, "plugin:notification|request_permission").value, "granted");
    auto r = call_service(*t.app, "plugin:notification|notify",
                          {{"options", {{"title", "Transcription finished"}, {"body", "hearing-12.wav"}}}});
    ASSERT_TRUE(r.ok) << r.value;
    auto calls = server.calls();
    ASSERT_EQ(calls.size(), 1u);
    // The application name comes from the service itself: the options passed above contain only
    // title and body.
    EXPECT_EQ(calls[0]["app"], "Lexora AI");
    EXPECT_EQ(calls[0]["summary"], "Transcription finished");
    EXPECT_EQ(calls[0]["body"], "hearing-12.wav");
}

TEST(Notification, ClearErrorWithoutABus) {
    const char* saved = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    // Copied because unsetenv may invalidate the pointer that getenv returned.
    std::string keep = saved ? saved : "";
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    testsupport::TestApp t(true);
    shell::services::register_notification_service(*t.app);
    auto r = call_service(*t.app, "plugin:notification|notify", {{"options", {{"title", "x"}}}});
    // Restored before the assertions, since a failed ASSERT returns at once and would leave later
    // tests in this process without a bus address.
    if (saved) setenv("DBUS_SESSION_BUS_ADDRESS", keep.c_str(), 1);
    ASSERT_FALSE(r.ok);
    EXPECT_NE(r.value.get<std::string>().find("no desktop session bus"), std::string::npos) << r.value;
}
