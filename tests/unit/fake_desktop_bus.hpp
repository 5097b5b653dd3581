#pragma once
// Small desktop services of our own on the test session bus (scripts/with-session): the screen
// saver and logind inhibitors, the file manager's ShowItems, and a listener for launcher
// progress signals. They record what the program asked for.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>

namespace testsupport {

struct LauncherUpdate {
    std::string app_uri;
    std::string path;
    double progress = -1;
    bool visible = false;
};

class FakeDesktopBus {
public:
    // Owns org.freedesktop.ScreenSaver, org.freedesktop.login1 and org.freedesktop.FileManager1
    // (each only when asked for) on the bus at DBUS_SESSION_BUS_ADDRESS.
    struct Options {
        bool screensaver = true;
        bool login1 = true;
        bool file_manager = true;
    };
    explicit FakeDesktopBus(Options options);
    FakeDesktopBus() : FakeDesktopBus(Options{}) {}
    ~FakeDesktopBus();

    static std::string address();  // the session bus address of the test session

    std::vector<std::string> calls();            // "Inhibit", "UnInhibit 1", "login1 idle:sleep block", "ShowItems <uri>"
    std::vector<LauncherUpdate> launcher_updates();
    std::vector<unsigned> active_cookies();      // screen saver inhibitions not yet released
    int open_idle_inhibitors();                  // logind descriptors the client still holds
    std::atomic<bool> refuse_screensaver{false};
    std::atomic<bool> refuse_login1{false};

    // For the callbacks.
    void record(std::string call);
    void handle(GDBusMethodInvocation* invocation, const std::string& interface, const std::string& method, GVariant* params);
    void on_update(const gchar* path, GVariant* params);

private:
    void run(Options options);

    std::mutex mutex_;
    std::vector<std::string> calls_;
    GDBusConnection* shared_ = nullptr;  // this process's shared session connection
    std::vector<LauncherUpdate> updates_;
    std::vector<unsigned> cookies_;
    unsigned next_cookie_ = 1;
    std::vector<int> idle_write_ends_;
    GMainLoop* loop_ = nullptr;
    GMainContext* context_ = nullptr;
    std::thread thread_;
};

}  // namespace testsupport
