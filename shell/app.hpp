#pragma once
// The application handle: what every command, service and callback reaches the shell through.
// It owns the window registry, the event bus, the managed states, the command routing and the
// task runtime. A front end (desktop or browser) supplies the event loop and the real windows.
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <typeindex>
#include <vector>

#include "shell/events.hpp"
#include "shell/json.hpp"
#include "shell/manifest.hpp"
#include "shell/paths.hpp"
#include "shell/task_pool.hpp"
#include "shell/windows.hpp"

namespace shell {

// One call from a page: command name, arguments, the calling window and the answer channel.
// `respond` must be called exactly once; `ok` false carries the failure value.
struct Invocation {
    std::string window;
    std::string cmd;
    json args = json::object();
    // Top-level argument keys that appeared more than once in the raw call (the parsed `args`
    // keeps only the last); the dispatcher rejects a call whose argument is among them.
    std::vector<std::string> duplicate_keys;
    std::function<void(bool ok, json value)> respond;
};

enum class RunEvent { Ready, ExitRequested, Exit, WindowCloseRequested, WindowDestroyed };

// What a front end provides. Window calls happen on the event-loop thread after the registry
// has been changed; the front end makes the real window match the registry.
class Frontend {
public:
    virtual ~Frontend() = default;
    virtual bool is_desktop() const = 0;
    virtual void post(std::function<void()> task) = 0;   // run on the event-loop thread; any thread may call
    virtual int run() = 0;                                // the event loop; returns the exit code
    virtual void quit(int code) = 0;
    virtual void window_created(const std::string& label) = 0;
    virtual void window_changed(const std::string& label) = 0;
    virtual void window_destroyed(const std::string& label) = 0;
    // Delivers {"event":NAME,"payload":P} to one window's pages, or to all when label is empty.
    virtual void deliver(const std::string& label, const json& message) = 0;
    virtual std::vector<Monitor> monitors() = 0;
    virtual std::optional<std::pair<int, int>> cursor_position() = 0;  // physical pixels
    virtual std::optional<std::string> webview_version() = 0;
    // The address at which a user reaches this instance's pages (the browser front end's serving
    // address); empty when its pages live in desktop windows. Called on the event-loop thread.
    virtual std::string page_address() const { return {}; }
};

using CommandHandler = std::function<bool(Invocation& call)>;  // false: not handled
// A shell service: answers "plugin:<service>|<operation>" calls that passed the permission check.
using ServiceHandler = std::function<void(Invocation& call, const std::string& operation)>;
// Returns the refusal text when the calling window may not make the call.
using PermissionCheck = std::function<std::optional<std::string>(const Invocation& call)>;

class App {
public:
    App(Manifest manifest, AppPaths paths, std::unique_ptr<Frontend> frontend);
    // Stops its tasks first: wakes those that rest, ends the programs they run, and waits until
    // every task taken has ended, so that none outlives what it uses. Never from one of its tasks.
    ~App();
    App(const App&) = delete;
    App& operator=(const App&) = delete;

    const Manifest& manifest() const { return manifest_; }
    const AppPaths& paths() const { return paths_; }
    Frontend& frontend() { return *frontend_; }
    WindowRegistry& windows() { return windows_; }

    // ---- windows (any thread; the front end is updated on the event-loop thread) ----
    // Throws std::runtime_error when the label is taken.
    void create_window(const WindowOptions& options);
    bool show_window(const std::string& label);
    bool hide_window(const std::string& label);
    bool focus_window(const std::string& label);
    bool unminimize_window(const std::string& label);
    bool set_window_position(const std::string& label, int x, int y);
    bool close_window(const std::string& label);
    bool update_window(const std::string& label, const std::function<void(WindowInfo&)>& change);

    // ---- events ----
    void emit(const std::string& event, const json& payload);  // every window and backend listener
    void emit_to(const std::string& label, const std::string& event, const json& payload);
    ListenerId listen(const std::string& event, EventHandler handler);
    ListenerId once(const std::string& event, EventHandler handler);
    void unlisten(ListenerId id);

    // ---- managed states: one value per type ----
    template <class T>
    bool manage(std::shared_ptr<T> value) {
        std::lock_guard lock(states_mutex_);
        return states_.emplace(std::type_index(typeid(T)), std::move(value)).second;
    }
    template <class T>
    std::shared_ptr<T> try_state() const {
        std::lock_guard lock(states_mutex_);
        auto it = states_.find(std::type_index(typeid(T)));
        return it == states_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
    }

    // ---- commands ----
    void set_command_handler(CommandHandler handler) { command_handler_ = std::move(handler); }
    void register_service(const std::string& name, ServiceHandler handler);
    std::vector<std::string> services() const { return service_order_; }
    void set_permission_check(PermissionCheck check) { permission_check_ = std::move(check); }
    // Routes a call on the event-loop thread: "plugin:<service>|<op>" to the services, the rest
    // to the command handler; an unknown name is answered with the not-found text.
    void invoke(Invocation call);

    // ---- threads and life cycle ----
    void run_on_main(std::function<void()> task) { frontend_->post(std::move(task)); }
    // A task on the shell's runtime (a bounded pool of threads; tasks may block, and wait their
    // turn while every thread is busy). Tasks may hold the application by reference: it waits for
    // them before it goes (see ~App); one spawned while it goes is dropped unrun.
    void spawn(std::function<void()> task);
    // A task's pause between the rounds of its loop: false at once, or as soon as, the application
    // goes (the loop then ends), else true after `duration`.
    bool rest(std::chrono::milliseconds duration) { return tasks_.rest(duration); }
    bool stopping() const { return tasks_.stopping(); }
    void on_run_event(std::function<void(RunEvent, const std::string& label)> handler);
    // Front ends report window events (on the event-loop thread) through this.
    void report_window_event(RunEvent event, const std::string& label) { raise(event, label); }
    // A window's close button (event-loop thread): raises WindowCloseRequested; unless the close
    // handler returns true (prevented), the window is closed, and closing "main" exits with 0.
    void request_window_close(const std::string& label);
    void on_close_requested(std::function<bool(const std::string& label)> handler);
    // Services that follow the life cycle: observers see every run event (after the handler), and
    // window-created hooks run on the creating thread once a window is in the registry, before the
    // front end builds it (so a hook may adjust its geometry).
    void observe_run_events(std::function<void(RunEvent, const std::string& label)> observer);
    void on_window_created(std::function<void(const std::string& label)> hook);
    // A service step that fails while the service goes on without it (a registration, a file it
    // saves) is said here: to the sink the application sets (its log), else to the standard error stream.
    void set_warning_sink(std::function<void(const std::string&)> sink) { warning_sink_ = std::move(sink); }
    void warn(const std::string& text);
    int run();                 // runs the event loop on the calling (main) thread
    void exit(int code);       // exit request: raises ExitRequested, then ends the loop
    bool exiting() const { return exiting_; }

    static std::string not_found_text(const std::string& cmd);

private:
    void raise(RunEvent event, const std::string& label = {});
    void window_op(const std::string& label, const std::function<void(WindowInfo&)>& change);

    Manifest manifest_;
    AppPaths paths_;
    std::unique_ptr<Frontend> frontend_;
    WindowRegistry windows_;
    EventListeners listeners_;
    mutable std::mutex states_mutex_;
    std::map<std::type_index, std::shared_ptr<void>> states_;
    CommandHandler command_handler_;
    std::map<std::string, ServiceHandler> services_;
    std::vector<std::string> service_order_;
    PermissionCheck permission_check_;
    std::mutex run_event_mutex_;
    std::function<void(RunEvent, const std::string&)> run_event_handler_;
    std::function<bool(const std::string&)> close_requested_handler_;
    std::vector<std::function<void(RunEvent, const std::string&)>> run_event_observers_;
    std::vector<std::function<void(const std::string&)>> window_created_hooks_;
    std::function<void(const std::string&)> warning_sink_;
    std::atomic<bool> exiting_{false};
    TaskPool tasks_;
};

}  // namespace shell
