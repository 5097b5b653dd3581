/*
 * Routes page calls, events, window operations and run events between the application and its
 * front end. Window operations change the registry on the caller's thread first and then post a
 * task in which the front end catches up, so the registry leads and the real window follows. Calls
 * from pages move to the event-loop thread and are routed there to a service or the command
 * handler. The life-cycle callbacks share one mutex, held just long enough to copy them, so a
 * callback may register another without blocking itself.
 */
#include "shell/app.hpp"

#include <cstdio>
#include <stdexcept>

#include "shell/strict_json.hpp"

namespace shell {

namespace {

// Threads for the pages' calls that may block: plenty for the long ones a user starts
// (transcriptions, downloads, streamed model answers) beside the short file calls.
constexpr std::size_t kMaxTaskThreads = 32;
constexpr std::chrono::seconds kTaskThreadIdleEnd{10};

}  // namespace

App::App(Manifest manifest, AppPaths paths, std::unique_ptr<Frontend> frontend)
    : manifest_(std::move(manifest)),
      paths_(std::move(paths)),
      frontend_(std::move(frontend)),
      tasks_(kMaxTaskThreads, kTaskThreadIdleEnd) {}

App::~App() { tasks_.stop(); }

std::string App::not_found_text(const std::string& cmd) { return "Command " + cmd + " not found"; }

// ---- windows ----

void App::create_window(const WindowOptions& options) {
    if (!windows_.add(options))
        throw std::runtime_error("a window with the label `" + options.label + "` already exists");
    std::string label = options.label;
    std::vector<std::function<void(const std::string&)>> hooks;
    {
        std::lock_guard lock(run_event_mutex_);
        hooks = window_created_hooks_;
    }
    for (auto& hook : hooks) hook(label);
    run_on_main([this, label] { frontend_->window_created(label); });
}

// The registry already holds the change when this runs, so only the label travels to the event
// loop, where the front end reads the entry.
void App::window_op(const std::string& label, const std::function<void(WindowInfo&)>& change) {
    (void)change;
    run_on_main([this, label] { frontend_->window_changed(label); });
}

bool App::update_window(const std::string& label, const std::function<void(WindowInfo&)>& change) {
    if (!windows_.update(label, change)) return false;
    window_op(label, change);
    return true;
}

bool App::show_window(const std::string& label) {
    return update_window(label, [](WindowInfo& w) { w.visible = true; });
}

bool App::hide_window(const std::string& label) {
    return update_window(label, [](WindowInfo& w) {
        w.visible = false;
        w.focused = false;
    });
}

bool App::focus_window(const std::string& label) {
    // Checked before the loop below, so that an unknown label leaves the focus marks of the other
    // windows as they were.
    bool ok = windows_.exists(label);
    if (!ok) return false;
    for (auto& other : windows_.labels())
        if (other != label) windows_.update(other, [](WindowInfo& w) { w.focused = false; });
    return update_window(label, [](WindowInfo& w) {
        if (w.options.focusable) w.focused = true;
    });
}

bool App::unminimize_window(const std::string& label) {
    return update_window(label, [](WindowInfo& w) { w.minimized = false; });
}

bool App::set_window_position(const std::string& label, int x, int y) {
    return update_window(label, [x, y](WindowInfo& w) {
        w.x = x;
        w.y = y;
    });
}

bool App::close_window(const std::string& label) {
    if (!windows_.remove(label)) return false;
    // The entry is gone from the registry at once, while the real window goes in this later task.
    // WindowDestroyed is raised after the front end has let go of it.
    run_on_main([this, label] {
        frontend_->window_destroyed(label);
        raise(RunEvent::WindowDestroyed, label);
    });
    return true;
}

// ---- events ----

void App::emit(const std::string& event, const json& payload) {
    frontend_->deliver("", json{{"event", event}, {"payload", payload}});
    listeners_.dispatch(event, payload);
}

void App::emit_to(const std::string& label, const std::string& event, const json& payload) {
    // The label narrows delivery to one window's pages; backend listeners get the event whatever
    // the label is.
    frontend_->deliver(label, json{{"event", event}, {"payload", payload}});
    listeners_.dispatch(event, payload);
}

ListenerId App::listen(const std::string& event, EventHandler handler) {
    return listeners_.listen(event, std::move(handler), false);
}

ListenerId App::once(const std::string& event, EventHandler handler) {
    return listeners_.listen(event, std::move(handler), true);
}

void App::unlisten(ListenerId id) { listeners_.unlisten(id); }

// ---- commands ----

void App::register_service(const std::string& name, ServiceHandler handler) {
    // Registering a name again replaces its handler but keeps its first place in the order, so
    // services() lists no name twice.
    if (!services_.count(name)) service_order_.push_back(name);
    services_[name] = std::move(handler);
}

void App::invoke(Invocation call) {
    // Failure texts quote paths and names as the system has them, which need not be UTF-8; the
    // front ends send JSON text, so they are repaired once here rather than at every source.
    if (call.respond) {
        call.respond = [respond = std::move(call.respond)](bool ok, json value) {
            if (!ok) replace_invalid_utf8(value);
            respond(ok, std::move(value));
        };
    }
    run_on_main([this, call = std::move(call)]() mutable {
        if (call.cmd.rfind("plugin:", 0) == 0) {
            auto bar = call.cmd.find('|');
            // For "plugin:dialog|open" the bar is at 13, so the service is the 6 characters from
            // 7, "dialog", and the operation is "open". Without a bar the operation stays empty
            // and the call gets the not-found text.
            std::string service = call.cmd.substr(7, bar == std::string::npos ? std::string::npos : bar - 7);
            std::string op = bar == std::string::npos ? "" : call.cmd.substr(bar + 1);
            auto it = services_.find(service);
            if (it == services_.end() || op.empty()) {
                call.respond(false, not_found_text(call.cmd));
                return;
            }
            // Asked once the service is known to exist, so an unknown service gets the not-found
            // text and not a refusal.
            if (permission_check_) {
                if (auto refusal = permission_check_(call)) {
                    call.respond(false, *refusal);
                    return;
                }
            }
            it->second(call, op);
            return;
        }
        if (!command_handler_ || !command_handler_(call)) call.respond(false, not_found_text(call.cmd));
    });
}

// ---- threads and life cycle ----

void App::spawn(std::function<void()> task) { tasks_.post(std::move(task)); }

void App::on_run_event(std::function<void(RunEvent, const std::string&)> handler) {
    std::lock_guard lock(run_event_mutex_);
    run_event_handler_ = std::move(handler);
}

void App::on_close_requested(std::function<bool(const std::string&)> handler) {
    std::lock_guard lock(run_event_mutex_);
    close_requested_handler_ = std::move(handler);
}

void App::request_window_close(const std::string& label) {
    // The event goes out before the close handler is asked, so observers hear of the request even
    // when the handler then prevents the closing.
    raise(RunEvent::WindowCloseRequested, label);
    std::function<bool(const std::string&)> handler;
    {
        std::lock_guard lock(run_event_mutex_);
        handler = close_requested_handler_;
    }
    if (handler && handler(label)) return;
    close_window(label);
    if (label == "main") exit(0);
}

void App::observe_run_events(std::function<void(RunEvent, const std::string&)> observer) {
    std::lock_guard lock(run_event_mutex_);
    run_event_observers_.push_back(std::move(observer));
}

void App::on_window_created(std::function<void(const std::string&)> hook) {
    std::lock_guard lock(run_event_mutex_);
    window_created_hooks_.push_back(std::move(hook));
}

void App::raise(RunEvent event, const std::string& label) {
    std::function<void(RunEvent, const std::string&)> handler;
    std::vector<std::function<void(RunEvent, const std::string&)>> observers;
    {
        std::lock_guard lock(run_event_mutex_);
        handler = run_event_handler_;
        observers = run_event_observers_;
    }
    if (handler) handler(event, label);
    for (auto& observer : observers) observer(event, label);
}

int App::run() {
    // Raised before the loop turns: tasks posted by Ready handlers wait until the front end runs.
    // Exit follows once the loop has returned.
    raise(RunEvent::Ready);
    int code = frontend_->run();
    raise(RunEvent::Exit);
    return code;
}

void App::warn(const std::string& text) {
    if (warning_sink_) {
        warning_sink_(text);
        return;
    }
    std::fprintf(stderr, "%s\n", text.c_str());
}

void App::exit(int code) {
    // Set on the calling thread at once, so exiting() is true before the posted task has raised
    // ExitRequested and ended the loop.
    exiting_ = true;
    run_on_main([this, code] {
        raise(RunEvent::ExitRequested);
        frontend_->quit(code);
    });
}

}  // namespace shell
