/*
 * Answers D-Bus calls on a thread of its own, with its own bus connection and GLib main loop. The
 * constructor starts that thread and waits until the names are owned and the signal match is in
 * place, so a test can begin at once. Calls go through method_call to handle and signals to
 * on_update, both on that thread; what they note is kept in lists under mutex_, and the accessors
 * give the test copies or counts of them. The destructor stops the loop and joins the thread
 * before it frees what the two shared.
 */
#include "tests/unit/fake_desktop_bus.hpp"

#include <gio/gunixfdlist.h>
#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <future>
#include <stdexcept>

namespace testsupport {

namespace {

// The constructor picks these interfaces by position, so their order must stay ScreenSaver 0,
// login1 Manager 1, FileManager1 2. GDBus checks a call's arguments against the types given here
// before method_call runs, so handle unpacks them without checks of its own.
const char* kIntrospection = R"(
<node>
  <interface name="org.freedesktop.ScreenSaver">
    <method name="Inhibit"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="u" direction="out"/></method>
    <method name="UnInhibit"><arg type="u" direction="in"/></method>
  </interface>
  <interface name="org.freedesktop.login1.Manager">
    <method name="Inhibit"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="h" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)";

void method_call(GDBusConnection*, const gchar*, const gchar*, const gchar* interface, const gchar* method,
                 GVariant* params, GDBusMethodInvocation* invocation, gpointer self) {
    // self is the pointer given when the object was registered.
    static_cast<FakeDesktopBus*>(self)->handle(invocation, interface, method, params);
}

const GDBusInterfaceVTable kVTable = {method_call, nullptr, nullptr, {}};

}  // namespace

std::string FakeDesktopBus::address() {
    const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    return a ? a : "";
}

FakeDesktopBus::FakeDesktopBus(Options options) {
    // Thrown before the thread exists: unwinding with a joinable std::thread member would end the
    // program.
    if (address().empty()) throw std::runtime_error("no session bus: run the tests through scripts/with-session");
    std::promise<std::string> ready;
    auto started = ready.get_future();
    // ready is a local of the constructor, which may return once the value is set, so the thread
    // must not use it after set_value.
    thread_ = std::thread([this, options, &ready] {
        context_ = g_main_context_new();
        // GDBus delivers calls and signals to the context that is the thread's default when they
        // are registered. Pushed later, it would leave them waiting in a context that this loop
        // does not run.
        g_main_context_push_thread_default(context_);
        loop_ = g_main_loop_new(context_, FALSE);
        GError* error = nullptr;
        // A separate connection has its own unique name, which keeps these services apart from the
        // program under test on the shared one.
        GDBusConnection* bus = g_dbus_connection_new_for_address_sync(
            address().c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, &error);
        if (!bus) {
            ready.set_value(error ? error->message : "no bus");
            return;
        }
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
        struct Object {
            bool wanted;
            const char* name;
            const char* path;
            int iface;
        } objects[] = {{options.screensaver, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", 0},
                       {options.login1, "org.freedesktop.login1", "/org/freedesktop/login1", 1},
                       {options.file_manager, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", 2}};
        std::string failure;
        for (auto& o : objects) {
            if (!o.wanted) continue;
            // The object is registered before its name is requested, so a client that sees the
            // name also finds the object.
            g_dbus_connection_register_object(bus, o.path, node->interfaces[o.iface], &kVTable, this, nullptr, nullptr);
            GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                      "RequestName", g_variant_new("(su)", o.name, 4u /* do not queue */),
                                                      G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
            guint32 code = 0;
            if (r) {
                g_variant_get(r, "(u)", &code);
                g_variant_unref(r);
            }
            // 1 means the name is now ours. A name held by another connection gives 3, and a
            // failed call leaves the 0 set above; both are reported.
            if (code != 1) failure = std::string("cannot own ") + o.name;
        }
        // Only this process's launcher signals count: other tests run programs on the same bus at
        // the same time. The program under test sends them on the process's shared connection.
        // It is held while this object lives, so the program gets the same one.
        std::string own_sender;
        shared_ = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        if (shared_) own_sender = g_dbus_connection_get_unique_name(shared_);
        // Without a shared connection the sender is null and updates from any program on the bus
        // are taken.
        g_dbus_connection_signal_subscribe(
            bus, own_sender.empty() ? nullptr : own_sender.c_str(), "com.canonical.Unity.LauncherEntry", "Update", nullptr, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
            [](GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar*, GVariant* params, gpointer self) {
                static_cast<FakeDesktopBus*>(self)->on_update(path, params);
            },
            this, nullptr);
        // A round trip makes sure the match rule is installed before the test sends anything.
        GVariant* ping = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                                     "GetId", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, nullptr);
        if (ping) g_variant_unref(ping);
        // Lets the constructor go on; empty text means success. A call that arrives before the
        // loop runs waits in context_ and is answered then.
        ready.set_value(failure);
        g_main_loop_run(loop_);
        // Closing the connection makes the bus release its names, so the next FakeDesktopBus can
        // own them.
        g_dbus_connection_close_sync(bus, nullptr, nullptr);
        g_object_unref(bus);
        g_dbus_node_info_unref(node);
        g_main_context_pop_thread_default(context_);
    });
    std::string failure = started.get();
    if (!failure.empty()) {
        if (loop_) g_main_loop_quit(loop_);
        thread_.join();
        throw std::runtime_error(failure);
    }
}

FakeDesktopBus::~FakeDesktopBus() {
    GMainContext* context = context_;
    // The quit is queued as a source in context_, so the loop's own thread runs it, between
    // callbacks.
    g_main_context_invoke(context, [](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
    }, loop_);
    // The thread uses loop_ and context_ up to its last line, so they are released after the join.
    // handle can then add no more descriptors either.
    thread_.join();
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
    for (int fd : idle_write_ends_) close(fd);
    if (shared_) g_object_unref(shared_);
}

void FakeDesktopBus::record(std::string call) {
    // std::mutex is not recursive, so a caller must not hold mutex_ here; handle therefore records
    // first and locks afterwards.
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
}

void FakeDesktopBus::handle(GDBusMethodInvocation* invocation, const std::string& interface, const std::string& method,
                            GVariant* params) {
    if (interface == "org.freedesktop.ScreenSaver" && method == "Inhibit") {
        record("Inhibit");
        // The call is already recorded, so a test sees the request even when it is refused.
        if (refuse_screensaver) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied", "inhibit refused");
            return;
        }
        // Held until the reply is handed over, so a client that has its cookie finds it in
        // active_cookies. Cookies count up from 1 and are not reused.
        std::lock_guard lock(mutex_);
        unsigned cookie = next_cookie_++;
        cookies_.push_back(cookie);
        g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", cookie));
    } else if (interface == "org.freedesktop.ScreenSaver" && method == "UnInhibit") {
        guint32 cookie = 0;
        g_variant_get(params, "(u)", &cookie);
        record("UnInhibit " + std::to_string(cookie));
        std::lock_guard lock(mutex_);
        // An unknown cookie removes nothing and still gets a normal reply.
        std::erase(cookies_, cookie);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else if (interface == "org.freedesktop.login1.Manager" && method == "Inhibit") {
        const gchar *what, *who, *why, *mode;
        // &s borrows the text from params instead of copying it; record gets a new string, which
        // may outlive the call.
        g_variant_get(params, "(&s&s&s&s)", &what, &who, &why, &mode);
        record(std::string("login1 ") + what + " " + mode);
        if (refuse_login1) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.AccessDenied", "Permission denied");
            return;
        }
        // The client gets the read end as its inhibitor and the write end stays here, so
        // open_idle_inhibitors can tell when the client lets go.
        int fds[2];
        if (pipe(fds) != 0) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "pipe");
            return;
        }
        GUnixFDList* list = g_unix_fd_list_new_from_array(&fds[0], 1);  // takes the read end
        {
            std::lock_guard lock(mutex_);
            idle_write_ends_.push_back(fds[1]);
        }
        // The 0 is not a descriptor but an index into list, whose first entry is the read end.
        g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0), list);
        g_object_unref(list);
    } else if (interface == "org.freedesktop.FileManager1" && method == "ShowItems") {
        GVariantIter* iter = nullptr;
        const gchar* startup = nullptr;
        // The array comes back as an iterator that must be freed; each URI in it becomes a record
        // of its own.
        g_variant_get(params, "(as&s)", &iter, &startup);
        const gchar* uri;
        while (g_variant_iter_next(iter, "&s", &uri)) record(std::string("ShowItems ") + uri);
        g_variant_iter_free(iter);
        g_dbus_method_invocation_return_value(invocation, nullptr);
    } else {
        g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod", "unknown");
    }
}

void FakeDesktopBus::on_update(const gchar* path, GVariant* params) {
    LauncherUpdate u;
    u.path = path;
    const gchar* uri = nullptr;
    GVariantIter* props = nullptr;
    g_variant_get(params, "(&sa{sv})", &uri, &props);
    u.app_uri = uri;
    const gchar* key;
    GVariant* value;
    // The key is borrowed, but value is a new reference that each round must release. A property
    // of the wrong type is passed over, so progress stays -1 or visible stays false.
    while (g_variant_iter_next(props, "{&sv}", &key, &value)) {
        if (std::string(key) == "progress" && g_variant_is_of_type(value, G_VARIANT_TYPE_DOUBLE)) u.progress = g_variant_get_double(value);
        if (std::string(key) == "progress-visible" && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN))
            u.visible = g_variant_get_boolean(value);
        g_variant_unref(value);
    }
    g_variant_iter_free(props);
    std::lock_guard lock(mutex_);
    updates_.push_back(u);
}

std::vector<std::string> FakeDesktopBus::calls() {
    std::lock_guard lock(mutex_);
    return calls_;
}

std::vector<LauncherUpdate> FakeDesktopBus::launcher_updates() {
    std::lock_guard lock(mutex_);
    return updates_;
}

std::vector<unsigned> FakeDesktopBus::active_cookies() {
    std::lock_guard lock(mutex_);
    return cookies_;
}

int FakeDesktopBus::open_idle_inhibitors() {
    std::lock_guard lock(mutex_);
    int open = 0;
    for (int fd : idle_write_ends_) {
        // With a time-out of 0 this only looks. A pipe's write end reports POLLERR once no read
        // end is left, asked for or not: of two inhibitors with one released, the result is 1.
        pollfd p{fd, POLLOUT, 0};
        poll(&p, 1, 0);
        if (!(p.revents & POLLERR)) ++open;  // the read end still exists somewhere
    }
    return open;
}

}  // namespace testsupport
