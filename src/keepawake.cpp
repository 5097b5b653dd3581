/*
 * Combines the keep-awake requests of several tags and turns them into inhibitors held with the
 * screen saver service and logind. start and stop change the tag map and queue the combined flags;
 * one worker thread takes the messages in order, releases what it holds and acquires what the
 * message asks for, so slow bus calls do not run on the callers' threads. map_mutex_ guards the
 * requests, channel_mutex_ the queue, the closed flag and the counter; where both are needed,
 * map_mutex_ is taken first. Destruction closes the queue, lets the worker drain it and joins the
 * thread.
 */
#include "src/keepawake.hpp"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <pthread.h>
#include <unistd.h>

#include "src/dispatch.hpp"
#include "src/errors.hpp"
#include "src/logging.hpp"

namespace lexora {

namespace {

constexpr const char* kTarget = "lexora::keepawake";
constexpr int kBusCallTimeoutMs = 10000;

// Takes ownership of the error and frees it, so the caller must not touch it afterwards; a null
// error gives the fallback text.
std::string take_message(GError* error, const char* fallback) {
    if (error) g_dbus_error_strip_remote_error(error);  // "GDBus.Error:<name>: " is no help to a reader
    std::string text = error ? error->message : fallback;
    if (error) g_error_free(error);
    return text;
}

// Returns a reference that the caller must unref, whether it is the shared bus connection or a
// private one made for an explicit address. Throws Error instead of returning null.
GDBusConnection* open_bus(GBusType type, const std::string& address) {
    GError* error = nullptr;
    GDBusConnection* bus =
        address.empty()
            ? g_bus_get_sync(type, nullptr, &error)
            : g_dbus_connection_new_for_address_sync(
                  address.c_str(),
                  static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                    G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                  nullptr, nullptr, &error);
    if (!bus) throw Error(take_message(error, "cannot connect to the bus"));
    return bus;
}

// Holds at most one screen saver cookie and one logind descriptor. Bus connections are opened at
// first need and kept until destruction. It has no lock of its own: KeepAwake calls it from the
// worker thread and destroys it after joining that thread.
class DesktopInhibitor : public Inhibitor {
public:
    explicit DesktopInhibitor(DesktopInhibitorOptions options) : options_(std::move(options)) {}
    ~DesktopInhibitor() override {
        // Must come before the unrefs, since UnInhibit is sent over session_.
        release();
        if (session_) g_object_unref(session_);
        if (system_) g_object_unref(system_);
    }

    void acquire(KeepAwakeFlags flags) override {
        // Both parts are tried even if the first one fails; their messages are joined with "; "
        // and thrown as one Error at the end.
        std::string failures;
        if (flags.display) {
            try {
                inhibit_display();
            } catch (const Error& e) {
                failures += e.message();
            }
        }
        if (flags.idle) {
            try {
                inhibit_idle();
            } catch (const Error& e) {
                if (!failures.empty()) failures += "; ";
                failures += e.message();
            }
        }
        if (!failures.empty()) throw Error(failures);
    }

    void release() override {
        if (cookie_) {
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_sync(session_, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver",
                                                          "org.freedesktop.ScreenSaver", "UnInhibit", g_variant_new("(u)", *cookie_),
                                                          nullptr, G_DBUS_CALL_FLAGS_NONE, kBusCallTimeoutMs, nullptr, &error);
            if (reply) g_variant_unref(reply);
            else LOG_WARN(kTarget, "could not release the display inhibitor: {}", take_message(error, "unknown"));
            // Forgotten even if the call failed, so a later release does not send the same cookie
            // again.
            cookie_.reset();
        }
        if (idle_fd_ >= 0) {
            close(idle_fd_);  // closing the descriptor ends logind's inhibitor
            idle_fd_ = -1;
        }
    }

private:
    void inhibit_display() {
        if (!session_) session_ = open_bus(G_BUS_TYPE_SESSION, options_.session_bus_address);
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(
            session_, "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "Inhibit",
            g_variant_new("(ss)", options_.app_name.c_str(), options_.reason.c_str()), G_VARIANT_TYPE("(u)"),
            G_DBUS_CALL_FLAGS_NONE, kBusCallTimeoutMs, nullptr, &error);
        // A reply of a type other than (u) also ends up here as an error, so the unpacking below
        // can rely on its shape.
        if (!reply) throw Error(take_message(error, "the screen saver refused"));
        guint32 cookie = 0;
        g_variant_get(reply, "(u)", &cookie);
        g_variant_unref(reply);
        cookie_ = cookie;
    }

    void inhibit_idle() {
        if (!system_) system_ = open_bus(G_BUS_TYPE_SYSTEM, options_.system_bus_address);
        GError* error = nullptr;
        GUnixFDList* fds = nullptr;
        GVariant* reply = g_dbus_connection_call_with_unix_fd_list_sync(
            system_, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
            g_variant_new("(ssss)", "idle:sleep", options_.app_name.c_str(), options_.reason.c_str(), "block"),
            G_VARIANT_TYPE("(h)"), G_DBUS_CALL_FLAGS_NONE, kBusCallTimeoutMs, nullptr, &fds, nullptr, &error);
        if (!reply) throw Error(take_message(error, "logind refused"));
        gint32 index = -1;
        g_variant_get(reply, "(h)", &index);
        g_variant_unref(reply);
        // The reply carries an index into the descriptor list, not the descriptor itself.
        // g_unix_fd_list_get returns a duplicate, which stays open after the list is unreferenced
        // and is closed by release.
        int fd = fds ? g_unix_fd_list_get(fds, index, &error) : -1;
        if (fds) g_object_unref(fds);
        if (fd < 0) throw Error(take_message(error, "logind sent no inhibitor descriptor"));
        idle_fd_ = fd;
    }

    DesktopInhibitorOptions options_;
    GDBusConnection* session_ = nullptr;
    GDBusConnection* system_ = nullptr;
    std::optional<guint32> cookie_;
    int idle_fd_ = -1;
};

}  // namespace

std::unique_ptr<Inhibitor> make_desktop_inhibitor(DesktopInhibitorOptions options) {
    return std::make_unique<DesktopInhibitor>(std::move(options));
}

// Missing members stay false: {"idle":true} gives display false and idle true, [true] gives
// display true and idle false. Unknown object members are ignored, while an array of three is
// refused.
KeepAwakeFlags decode_keepawake_flags(const shell::json& v) {
    KeepAwakeFlags flags;
    if (v.is_object()) {
        if (auto it = v.find("display"); it != v.end()) flags.display = decode_bool(*it);
        if (auto it = v.find("idle"); it != v.end()) flags.idle = decode_bool(*it);
        return flags;
    }
    if (v.is_array()) {
        if (v.size() > 2) throw DecodeError("invalid length " + std::to_string(v.size()) + ", expected struct Flags with 2 elements");
        if (v.size() > 0) flags.display = decode_bool(v[0]);
        if (v.size() > 1) flags.idle = decode_bool(v[1]);
        return flags;
    }
    throw DecodeError("invalid type: " + describe_json(v) + ", expected struct Flags");
}

KeepAwake::KeepAwake(std::unique_ptr<Inhibitor> inhibitor) : inhibitor_(std::move(inhibitor)) {
    try {
        thread_ = std::thread([this] {
            pthread_setname_np(pthread_self(), "keepawake");
            worker();
        });
    } catch (const std::exception& e) {
        throw Error("failed to spawn the keepawake thread").caused_by(e.what());
    }
}

KeepAwake::~KeepAwake() {
    {
        std::lock_guard lock(channel_mutex_);
        // Set under the lock, so the worker cannot miss the change between testing its condition
        // and going to sleep.
        closed_ = true;
    }
    channel_cv_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void KeepAwake::start(const std::string& tag, KeepAwakeFlags flags) {
    std::lock_guard lock(map_mutex_);
    requests_[tag] = flags;
    apply_locked();
}

void KeepAwake::stop(const std::string& tag) {
    std::lock_guard lock(map_mutex_);
    requests_.erase(tag);
    apply_locked();
}

std::size_t KeepAwake::handled() const {
    std::lock_guard lock(channel_mutex_);
    return handled_;
}

// The caller must hold map_mutex_, which also keeps the messages in the order of the map changes.
// With "record" asking for display and "queue" for idle, {true, true} is sent; after "record"
// stops, {false, true}; after both stop, an empty message, which means release.
void KeepAwake::apply_locked() {
    KeepAwakeFlags all;
    for (auto& [tag, flags] : requests_) {
        all.display = all.display || flags.display;
        all.idle = all.idle || flags.idle;
    }
    send(all.display || all.idle ? Message(all) : Message());
}

void KeepAwake::send(Message message) {
    {
        std::lock_guard lock(channel_mutex_);
        if (closed_) return;
        queue_.push_back(message);
    }
    channel_cv_.notify_one();
}

void KeepAwake::worker() {
    while (true) {
        Message message;
        {
            std::unique_lock lock(channel_mutex_);
            channel_cv_.wait(lock, [this] { return closed_ || !queue_.empty(); });
            if (queue_.empty()) break;  // closed and drained
            message = queue_.front();
            queue_.pop_front();
        }
        // Comes before each acquire, because acquiring overwrites the stored cookie and
        // descriptor, and the old ones could then no longer be given back. channel_mutex_ is not
        // held here, so senders do not wait for the bus.
        inhibitor_->release();
        if (message) {
            try {
                inhibitor_->acquire(*message);
            } catch (const Error& e) {
                LOG_ERROR(kTarget, "could not keep the machine awake: system: {}", e.message());
            } catch (const std::exception& e) {
                LOG_ERROR(kTarget, "could not keep the machine awake: system: {}", e.what());
            }
        }
        std::lock_guard lock(channel_mutex_);
        // Counts a message whose acquire failed as well.
        ++handled_;
    }
    // Gives back what the last message acquired before the thread ends.
    inhibitor_->release();
}

}  // namespace lexora
