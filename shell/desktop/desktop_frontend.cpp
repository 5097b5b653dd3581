/*
 * Shows registry windows as GTK windows holding a WebKit view and carries the traffic between
 * their pages and the application. Work from other threads reaches GTK through one task queue,
 * drained on the main thread, to which the widgets and the window map belong. Page messages become
 * events or invocations, and an answer goes back as a script unless its window or page has been
 * replaced meanwhile. Page files are served through the app's own URI scheme, from a registered
 * route or the embedded assets. The App must be attached before a window can be created.
 */
#include "shell/desktop/desktop_frontend.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "shell/assets.hpp"
#include "shell/desktop/file_region_stream.hpp"
#include "shell/desktop/media_server.hpp"
#include "shell/desktop/user_message.hpp"
#include "shell/strict_json.hpp"

namespace shell {

// Declared before the unnamed namespace opens: first named inside it, the owner of DesktopWindow
// would be a different class from the one defined below.
class DesktopFrontend;

namespace {

// What the app scheme's answers hold in memory now, and the most since the last restart.
struct AnswerMemory {
    // Guards both counters together, so that the peak is never compared with a half-updated
    // amount.
    std::mutex mutex;
    std::uint64_t held = 0, peak = 0;
};

AnswerMemory& answer_memory() {
    static AnswerMemory memory;
    return memory;
}

// Adds before it subtracts, so the unsigned total does not dip below zero on the way. With 100
// held, giving back 40 leaves 60 and a peak of 100; taking 50 then makes 110, which is also the
// new peak.
void note_answer_memory(std::uint64_t taken, std::uint64_t given_back) {
    AnswerMemory& m = answer_memory();
    std::lock_guard lock(m.mutex);
    m.held = m.held + taken - given_back;
    m.peak = std::max(m.peak, m.held);
}

// A copy of an answer's body for the engine, counted until the engine lets it go.
GBytes* counted_answer_bytes(const std::string& body) {
    // The bytes must outlive the answer they come from, so they get a string of their own. The
    // release function receives the string object and not its characters, and so can count back
    // the same size before deleting it.
    auto* copy = new std::string(body);
    note_answer_memory(copy->size(), 0);
    return g_bytes_new_with_free_func(copy->data(), copy->size(), [](gpointer data) {
        auto* bytes = static_cast<std::string*>(data);
        note_answer_memory(0, bytes->size());
        delete bytes;
    }, copy);
}

// How long a call from another thread waits for the event-loop thread (monitors, cursor).
constexpr auto kMainThreadWait = std::chrono::seconds(10);
// How often in a row a window's page is loaded again after its web process ended before it has
// called the backend; after that the user is told (a page that cannot run would only end again).
constexpr int kPageLoadsAfterAnEnd = 3;

// JSON text that is also a valid JavaScript expression (ASCII only; invalid UTF-8 replaced).
std::string js_literal(const json& value) { return value.dump(-1, ' ', true, json::error_handler_t::replace); }

// Tasks posted from any thread, run in order on the GTK main thread. Shared with the idle
// source, so a task posted while the front end goes away is dropped, never run on a dead object.
struct TaskQueue {
    // Guards the three fields below. It is not held while a task runs, so a task may post another.
    std::mutex mutex;
    std::deque<std::function<void()>> tasks;
    // True while an idle source is installed for this queue; it keeps post from adding a second
    // one.
    bool scheduled = false;
    bool alive = true;

    static gboolean drain(gpointer data) {
        // The source's data is a heap-allocated shared pointer, so the queue still exists here
        // even if the front end has gone.
        auto& self = *static_cast<std::shared_ptr<TaskQueue>*>(data);
        std::size_t batch;
        {
            std::lock_guard lock(self->mutex);
            // The round is limited to the tasks waiting now. Tasks that these post wait for the
            // next round, so a task that keeps posting itself cannot keep the main loop from its
            // other events.
            batch = self->tasks.size();
        }
        for (std::size_t i = 0; i < batch; ++i) {
            std::function<void()> task;
            {
                std::lock_guard lock(self->mutex);
                // Looked at again before each task, because an earlier task in this round may have
                // brought the front end to its end and emptied the queue.
                if (!self->alive || self->tasks.empty()) break;
                task = std::move(self->tasks.front());
                self->tasks.pop_front();
            }
            try {
                // An exception must not travel up through GLib's C code, which called this
                // function. It is logged, and the round goes on with the next task.
                task();
            } catch (const std::exception& e) {
                g_warning("a task on the event loop failed: %s", e.what());
            }
        }
        std::lock_guard lock(self->mutex);
        // Checked under the lock that post takes. A task posted just before is seen here and keeps
        // the source; one posted just after finds scheduled false and installs a new source. So no
        // task is left waiting without a source.
        if (self->alive && !self->tasks.empty()) return G_SOURCE_CONTINUE;
        self->scheduled = false;
        return G_SOURCE_REMOVE;
    }

    static void post(const std::shared_ptr<TaskQueue>& self, std::function<void()> task) {
        std::lock_guard lock(self->mutex);
        if (!self->alive) return;
        self->tasks.push_back(std::move(task));
        if (self->scheduled) return;
        self->scheduled = true;
        // The source owns its copy of the shared pointer and deletes it when it is removed. The
        // default priority lets tasks take turns with ordinary events, where GLib's usual idle
        // priority would make them wait until nothing else is pending.
        g_idle_add_full(G_PRIORITY_DEFAULT, &TaskQueue::drain, new std::shared_ptr<TaskQueue>(self),
                        [](gpointer data) { delete static_cast<std::shared_ptr<TaskQueue>*>(data); });
    }
};

// One real window: a GtkWindow holding a WebKitWebView, mirroring a registry entry.
struct DesktopWindow {
    // Signal handlers receive the DesktopWindow as their data and reach the front end through this
    // pointer.
    DesktopFrontend* owner = nullptr;
    std::string label;
    std::uint64_t serial = 0;     // tells a window apart from a later one with the same label
    std::uint64_t document = 0;   // counts committed page loads; answers to an older page are dropped
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    WebKitUserContentManager* content = nullptr;
    int x = 0, y = 0;             // last known outer position, physical pixels
    // The theme last applied for this window. It starts empty, so an entry without a theme leaves
    // the GTK setting alone.
    std::string theme;
    int ends_since_page_called = 0;  // web process ends since this window's page last called
};

// Carries the caller's callback through WebKit's untyped data pointer. It is created in evaluate
// and freed by the completion callback there.
struct PendingScript {
    ScriptDone done;
};

}  // namespace

// The constructing thread becomes the main thread. Posting, delivering, quitting, adding routes
// and asking for monitors or the cursor may come from other threads; the window methods and
// evaluate touch the window map without a lock and must run on the main one.
class DesktopFrontend : public Frontend {
public:
    explicit DesktopFrontend(bool for_automation)
        : queue_(std::make_shared<TaskQueue>()), main_thread_(std::this_thread::get_id()), for_automation_(for_automation) {
        // The checking form reports a missing display as a result where plain gtk_init would end
        // the process, so the caller gets an exception whose text names the way out.
        if (!gtk_init_check(nullptr, nullptr))
            throw std::runtime_error(
                "cannot open a display: the desktop window needs an X11 or Wayland display (DISPLAY is not set or "
                "not reachable); start with --serve to use the browser front end instead");
        loop_ = g_main_loop_new(nullptr, FALSE);
        GtkSettings* settings = gtk_settings_get_default();
        if (settings) {
            gboolean dark = FALSE;
            // Remembered before any window changes the setting, so that a theme that is neither
            // "dark" nor "light" can go back to it.
            g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, nullptr);
            default_dark_ = dark;
        }
    }

    ~DesktopFrontend() override {
        {
            // The queue is closed first. Idle sources and route threads hold it by shared pointer
            // and may still use it later; from here on a post is dropped and a drain finds nothing
            // to run.
            std::lock_guard lock(queue_->mutex);
            queue_->alive = false;
            queue_->tasks.clear();
        }
        // Windows go before the settings, context and data manager that their views were built
        // with.
        for (auto& [label, w] : windows_) destroy_widgets(*w);
        windows_.clear();
        media_.reset();
        if (settings_) g_object_unref(settings_);
        if (context_) g_object_unref(context_);
        if (data_manager_) g_object_unref(data_manager_);
        if (icon_) g_object_unref(icon_);
        if (loop_) g_main_loop_unref(loop_);
    }

    // ---- wiring ----

    void attach(App& app) {
        // A plain pointer is enough because App owns its front end. Creating a window also needs
        // the context made below, so this runs before the first window and not a second time.
        app_ = &app;
        std::string data_dir = (app.paths().data / "webview").string();
        std::string cache_dir = (app.paths().cache / "webview").string();
        data_manager_ = webkit_website_data_manager_new("base-data-directory", data_dir.c_str(), "base-cache-directory",
                                                        cache_dir.c_str(), nullptr);
        context_ = webkit_web_context_new_with_website_data_manager(data_manager_);
        webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        settings_ = webkit_settings_new();
        webkit_settings_set_javascript_can_open_windows_automatically(settings_, FALSE);
        webkit_settings_set_enable_developer_extras(settings_, FALSE);
        webkit_settings_set_allow_file_access_from_file_urls(settings_, FALSE);
        webkit_settings_set_allow_universal_access_from_file_urls(settings_, FALSE);
        // Pages are drawn without GPU compositing: the application's screens need none, and the GL
        // stack and layer buffers nearly doubled the web process's memory (see bench/startup.cpp).
        webkit_settings_set_hardware_acceleration_policy(settings_, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
        // Registered before any view exists, so the very first page load already finds its
        // handler. The handler gets this object as a raw pointer.
        webkit_web_context_register_uri_scheme(context_, kAppScheme, &DesktopFrontend::on_scheme_request, this, nullptr);
        WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
        // Marks pages of the scheme as a secure context, without which WebKit withholds the web
        // features reserved for such contexts. The next call lets cross-origin requests be made to
        // the scheme.
        webkit_security_manager_register_uri_scheme_as_secure(security, kAppScheme);
        webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kAppScheme);
        if (for_automation_) {
            // A driven window's page errors land in the output its tests show when they fail.
            webkit_settings_set_enable_write_console_messages_to_stdout(settings_, TRUE);
            webkit_web_context_set_automation_allowed(context_, TRUE);
            g_signal_connect(context_, "automation-started", G_CALLBACK(&DesktopFrontend::on_automation_started), this);
        }
        try {
            // A failure here is survivable and leaves the pointer empty. Later steps test it:
            // media routes are then dropped, pages get no media origin or token, and the page
            // policy names no media server.
            media_ = std::make_unique<MediaServer>();
        } catch (const std::exception& e) {
            app.warn(std::string("cannot serve media to the window, so it will play none: ") + e.what());
        }

        const std::string& png = app.manifest().icon_png;
        if (!png.empty()) {
            GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
            if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
                gdk_pixbuf_loader_close(loader, nullptr)) {
                // The loader owns the pixbuf, so a reference of our own is taken to keep the icon
                // after the loader is released.
                if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader)) icon_ = GDK_PIXBUF(g_object_ref(pixbuf));
            } else {
                // A loader has to be closed before its last reference goes, also after data it
                // could not read. The icon then stays empty and windows are built without one.
                gdk_pixbuf_loader_close(loader, nullptr);
            }
            g_object_unref(loader);
        }
    }

    void add_route(const std::string& prefix, HttpRoute route) {
        // Routes are tried in the order they were added and the first matching prefix wins: "/a"
        // added before "/a/b" takes the requests of both, so the more specific prefix has to come
        // first.
        std::lock_guard lock(routes_mutex_);
        routes_.emplace_back(prefix, std::move(route));
    }

    void add_media_route(const std::string& prefix, HttpRoute route) {
        if (media_) media_->add_route(prefix, std::move(route));
    }

    // ---- Frontend ----

    bool is_desktop() const override { return true; }

    void post(std::function<void()> task) override { TaskQueue::post(queue_, std::move(task)); }

    int run() override {
        // A quit that came before the loop started must be honoured here, since g_main_loop_quit
        // has no effect on a loop that is started afterwards.
        if (!quit_requested_) g_main_loop_run(loop_);
        return exit_code_;
    }

    void quit(int code) override {
        // Moves itself to the main thread, so the two quit fields are changed on that thread alone
        // and need no lock.
        if (!on_main_thread()) {
            post([this, code] { quit(code); });
            return;
        }
        // The first request decides the exit code: quit(3) followed by quit(0) still makes run
        // return 3.
        if (quit_requested_) return;
        quit_requested_ = true;
        exit_code_ = code;
        g_main_loop_quit(loop_);
    }

    void window_created(const std::string& label) override {
        // A label that already has a real window is left alone, and without a context, so before
        // attach, there is nothing to build with.
        if (windows_.count(label) || !context_) return;
        // Read when the posted task runs, not when the window was asked for. A window closed in
        // between has no entry any more, and none is built.
        auto info = app_->windows().get(label);
        if (!info) return;
        const WindowOptions& o = info->options;

        auto w = std::make_unique<DesktopWindow>();
        w->owner = this;
        w->label = label;
        // Serials start at 1 and are not reused, so a window opened again under an old label can
        // be told from its predecessor.
        w->serial = ++next_serial_;

        w->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        GtkWindow* win = GTK_WINDOW(w->window);
        gtk_window_set_title(win, o.title.c_str());
        gtk_window_set_default_size(win, static_cast<int>(o.width), static_cast<int>(o.height));
        if (o.min_width > 0 || o.min_height > 0) {
            GdkGeometry hints{};
            hints.min_width = static_cast<int>(o.min_width);
            hints.min_height = static_cast<int>(o.min_height);
            gtk_window_set_geometry_hints(win, nullptr, &hints, GDK_HINT_MIN_SIZE);
        }
        gtk_window_set_resizable(win, o.resizable);
        // GTK shrinks a window that cannot be resized to what its content asks for and ignores the
        // default size, so the wanted size is made a minimum request as well.
        if (!o.resizable) gtk_widget_set_size_request(w->window, static_cast<int>(o.width), static_cast<int>(o.height));
        gtk_window_set_decorated(win, o.decorations);
        gtk_window_set_accept_focus(win, o.focusable);
        gtk_window_set_focus_on_map(win, o.focusable);
        gtk_window_set_keep_above(win, o.always_on_top);
        if (o.visible_on_all_workspaces) gtk_window_stick(win);
        gtk_window_set_skip_taskbar_hint(win, o.skip_taskbar);
        gtk_window_set_skip_pager_hint(win, o.skip_taskbar);
        // The option holds physical pixels and GTK moves windows in logical ones: at scale 2, x
        // 300 becomes 150. The lower bound of 1 keeps the division from meeting a zero.
        if (o.position) gtk_window_move(win, o.position->first / std::max(1, gtk_widget_get_scale_factor(w->window)),
                                        o.position->second / std::max(1, gtk_widget_get_scale_factor(w->window)));
        else gtk_window_set_position(win, GTK_WIN_POS_CENTER);
        if (info->maximized) gtk_window_maximize(win);
        if (info->fullscreen) gtk_window_fullscreen(win);
        if (icon_) gtk_window_set_icon(win, icon_);
        if (o.transparent) {
            // The visual has to be chosen before the window is realized. Where the screen offers
            // none with alpha, the window keeps its ordinary visual; being app-paintable stops GTK
            // from drawing its own background.
            if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(w->window)))
                gtk_widget_set_visual(w->window, visual);
            gtk_widget_set_app_paintable(w->window, TRUE);
        }

        // The page's bridge: the message handler, the window's label and where its media come
        // from, per web view.
        w->content = webkit_user_content_manager_new();
        // The label is written as a quoted and escaped literal, so one that contains a quotation
        // mark still leaves a valid script.
        std::string label_script = "window.__LEXORA_WINDOW__ = " + js_literal(label) + ";";
        if (media_)
            label_script += "window.__LEXORA_MEDIA__ = Object.freeze(" +
                            js_literal({{"origin", media_->origin()}, {"token", media_->token()}}) + ");";
        const char* allow[] = {"lexora-app://localhost/*", nullptr};
        // Injected at document start, so the values are there before the page's own scripts run.
        // The allow list and the top-frame setting keep them out of other origins and embedded
        // frames.
        WebKitUserScript* script = webkit_user_script_new(label_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                          WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
        webkit_user_content_manager_add_script(w->content, script);
        webkit_user_script_unref(script);
        // Connected before the handler is registered, so that no message can arrive without a
        // receiver. The raw pointer given to this and the later signals stays good when the unique
        // pointer moves into the map, since the object itself does not move.
        g_signal_connect(w->content, "script-message-received::lexora", G_CALLBACK(&DesktopFrontend::on_script_message),
                         w.get());
        webkit_user_content_manager_register_script_message_handler(w->content, "lexora");

        // Every window's page runs in one web process: a later view is related to an existing one
        // (its own content manager keeps its bridge and label apart). A web process costs tens of MB.
        // All views share one settings object, complete before the first view exists.
        WebKitWebView* related = process_sharer();
        // Our own pages may play sound unprompted (the success sound at the end of a batch): WebKit's
        // default lets only silent media start without a click. A related view shares the first
        // view's automation, which a WebDriver session started with.
        WebKitWebsitePolicies* policies = webkit_website_policies_new_with_policies("autoplay", WEBKIT_AUTOPLAY_ALLOW, nullptr);
        // The related view, context, content manager and policies can be set only while the view
        // is constructed. A related view takes its context from the view it joins, so only the
        // first branchless case, with no window open yet, names the context and the automation
        // flag.
        w->view = WEBKIT_WEB_VIEW(related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings",
                                                         settings_, "user-content-manager", w->content,
                                                         "website-policies", policies, nullptr)
                                          : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings",
                                                         settings_, "user-content-manager", w->content,
                                                         "website-policies", policies, "is-controlled-by-automation",
                                                         for_automation_ ? TRUE : FALSE, nullptr));
        g_object_unref(policies);
        if (o.transparent) {
            GdkRGBA clear{0, 0, 0, 0};
            // The view paints a background of its own, so the window's transparency shows only
            // when this one is clear too.
            webkit_web_view_set_background_color(w->view, &clear);
        }
        g_signal_connect(w->view, "decide-policy", G_CALLBACK(&DesktopFrontend::on_decide_policy), w.get());
        g_signal_connect(w->view, "load-changed", G_CALLBACK(&DesktopFrontend::on_load_changed), w.get());
        g_signal_connect(w->view, "web-process-terminated", G_CALLBACK(&DesktopFrontend::on_web_process_terminated),
                         w.get());
        g_signal_connect(w->view, "size-allocate", G_CALLBACK(&DesktopFrontend::on_size_allocate), w.get());
        gtk_container_add(GTK_CONTAINER(w->window), GTK_WIDGET(w->view));
        // Only the view is shown here. The window itself stays hidden until apply finds its entry
        // visible.
        gtk_widget_show(GTK_WIDGET(w->view));

        g_signal_connect(w->window, "delete-event", G_CALLBACK(&DesktopFrontend::on_delete), w.get());
        g_signal_connect(w->window, "configure-event", G_CALLBACK(&DesktopFrontend::on_configure), w.get());
        g_signal_connect(w->window, "window-state-event", G_CALLBACK(&DesktopFrontend::on_window_state), w.get());
        g_signal_connect(w->window, "notify::is-active", G_CALLBACK(&DesktopFrontend::on_active_changed), w.get());

        // This only starts the load. Messages from the page come through the main loop, by which
        // time the window is in the map below.
        webkit_web_view_load_uri(w->view, app_page_uri(o.url).c_str());

        // Taken before the move, which leaves the unique pointer empty.
        DesktopWindow* raw = w.get();
        windows_[label] = std::move(w);
        apply(*raw, *info, true);
        // Hooks run last, when the window is in the map and matches its entry. A hook added later
        // is not called for windows that already exist.
        for (auto& hook : window_hooks_) hook(label, raw->window, raw->view);
    }

    void window_changed(const std::string& label) override {
        auto it = windows_.find(label);
        if (it == windows_.end()) return;
        // The entry is read now and not when the change was made, so after several quick changes
        // the first task applies the latest state and the rest find little or nothing to do.
        auto info = app_->windows().get(label);
        if (!info) return;
        apply(*it->second, *info, false);
    }

    void window_destroyed(const std::string& label) override {
        auto it = windows_.find(label);
        if (it == windows_.end()) return;
        // The widgets go first, because their signal handlers still point at the object that erase
        // deletes.
        destroy_widgets(*it->second);
        windows_.erase(it);
    }

    void deliver(const std::string& label, const json& message) override {
        // The guard makes the script do nothing on a page that has not set up its side of the
        // bridge yet; the event is then not delivered to that page.
        std::string script = "window.__LEXORA__ && window.__LEXORA__.event(" + js_literal(message) + ")";
        // Uses the same queue as the answers to calls, so events and answers reach a page in the
        // order in which they were posted.
        post([this, label, script] {
            for (auto& [l, w] : windows_)
                if (label.empty() || l == label) run_script(*w, script);
        });
    }

    std::vector<Monitor> monitors() override {
        return on_main<std::vector<Monitor>>([] {
            std::vector<Monitor> out;
            GdkDisplay* display = gdk_display_get_default();
            if (!display) return out;
            int n = gdk_display_get_n_monitors(display);
            for (int i = 0; i < n; ++i) {
                GdkMonitor* m = gdk_display_get_monitor(display, i);
                GdkRectangle r;
                gdk_monitor_get_geometry(m, &r);
                int scale = gdk_monitor_get_scale_factor(m);
                Monitor mon;
                const char* model = gdk_monitor_get_model(m);
                const char* maker = gdk_monitor_get_manufacturer(m);
                // Falls back from the model to the maker and then to a number counted from 1, so
                // the first unnamed monitor is "monitor 1".
                mon.name = model && *model ? model : maker && *maker ? maker : "monitor " + std::to_string(i + 1);
                // GDK gives logical pixels and the application works in physical ones: a monitor
                // of 1920 by 1080 at scale 2 is reported as 3840 by 2160.
                mon.x = r.x * scale;
                mon.y = r.y * scale;
                mon.width = r.width * scale;
                mon.height = r.height * scale;
                mon.scale_factor = scale;
                mon.primary = gdk_monitor_is_primary(m);
                out.push_back(mon);
            }
            return out;
        });
    }

    std::optional<std::pair<int, int>> cursor_position() override {
        return on_main<std::optional<std::pair<int, int>>>([]() -> std::optional<std::pair<int, int>> {
            GdkDisplay* display = gdk_display_get_default();
            if (!display) return std::nullopt;
            GdkSeat* seat = gdk_display_get_default_seat(display);
            GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
            // A display need not have a pointer, for instance when it has no seat; the caller then
            // gets no position.
            if (!pointer) return std::nullopt;
            int x = 0, y = 0;
            gdk_device_get_position(pointer, nullptr, &x, &y);
            GdkMonitor* m = gdk_display_get_monitor_at_point(display, x, y);
            // Scaled by the monitor under the pointer, 1 when there is none: the point (100, 50)
            // at scale 2 becomes (200, 100).
            int scale = m ? gdk_monitor_get_scale_factor(m) : 1;
            return std::make_pair(x * scale, y * scale);
        });
    }

    std::optional<std::string> webview_version() override {
        return std::to_string(webkit_get_major_version()) + "." + std::to_string(webkit_get_minor_version()) + "." +
               std::to_string(webkit_get_micro_version());
    }

    void evaluate(const std::string& label, const std::string& script, ScriptDone done) {
        // Called on the event-loop thread. An unknown label is answered at once, before this
        // returns, while a script's result arrives later from the main loop, so the callback must
        // cope with both.
        auto it = windows_.find(label);
        if (it == windows_.end()) {
            done(std::nullopt, "no window `" + label + "`");
            return;
        }
        auto* pending = new PendingScript{std::move(done)};
        webkit_web_view_evaluate_javascript(
            it->second->view, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                // Takes ownership back from the raw pointer, so each way out of the callback frees
                // it.
                std::unique_ptr<PendingScript> p(static_cast<PendingScript*>(data));
                GError* error = nullptr;
                JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
                // No value means the script threw or could not run. The error is ours to free, so
                // its text is copied first.
                if (!value) {
                    std::string text = error ? error->message : "the script failed";
                    if (error) g_error_free(error);
                    p->done(std::nullopt, text);
                    return;
                }
                // Undefined has no JSON form and is reported as null, as is a value for which the
                // conversion gives no text.
                std::string out = "null";
                if (!jsc_value_is_undefined(value)) {
                    gchar* text = jsc_value_to_json(value, 0);
                    if (text) out = text;
                    g_free(text);
                }
                g_object_unref(value);
                p->done(out, "");
            },
            pending);
    }

private:
    bool on_main_thread() const { return std::this_thread::get_id() == main_thread_; }

    template <class T>
    T on_main(std::function<T()> fn) {
        // Called directly on the main thread: waiting there for a task that only this thread can
        // run would just use up the time limit.
        if (on_main_thread()) return fn();
        // Shared with the task, which may still run after the caller has given up waiting and must
        // find the promise alive.
        auto promise = std::make_shared<std::promise<T>>();
        auto future = promise->get_future();
        post([promise, fn] { promise->set_value(fn()); });
        // On a timeout the caller gets an empty value: no monitors, or no cursor position. A task
        // that was dropped or that threw leaves the promise unset and ends here as well.
        if (future.wait_for(kMainThreadWait) != std::future_status::ready) return T{};
        return future.get();
    }

    // Makes the real window match its registry entry.
    void apply(DesktopWindow& w, const WindowInfo& info, bool initial) {
        GtkWindow* win = GTK_WINDOW(w.window);
        int scale = gtk_widget_get_scale_factor(w.window);
        if (scale < 1) scale = 1;

        // A new window was placed by window_created. Later, on_configure stores the same numbers
        // here and in the registry, so a move made by the user is not sent back to the window as a
        // change.
        if (!initial && (info.x != w.x || info.y != w.y)) {
            w.x = info.x;
            w.y = info.y;
            gtk_window_move(win, info.x / scale, info.y / scale);
        }
        // The GTK setting belongs to the whole process, so the theme applied last governs the GTK
        // parts of every window. It is set only when this window's theme changes.
        if (info.theme != w.theme) {
            w.theme = info.theme;
            if (GtkSettings* settings = gtk_settings_get_default()) {
                gboolean dark = info.theme == "dark" ? TRUE : info.theme == "light" ? FALSE : default_dark_;
                g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
            }
        }
        if (!initial) {
            // There is no GDK window before the widget is realized, and the state then counts as
            // neither maximized nor fullscreen. Comparing with the real state means GTK is called
            // only where the registry differs from it.
            GdkWindow* state_window = gtk_widget_get_window(w.window);
            GdkWindowState state = state_window ? gdk_window_get_state(state_window) : GdkWindowState(0);
            bool maximized = state & GDK_WINDOW_STATE_MAXIMIZED, fullscreen = state & GDK_WINDOW_STATE_FULLSCREEN;
            if (info.maximized != maximized) info.maximized ? gtk_window_maximize(win) : gtk_window_unmaximize(win);
            if (info.fullscreen != fullscreen) info.fullscreen ? gtk_window_fullscreen(win) : gtk_window_unfullscreen(win);
            if (info.options.decorations != static_cast<bool>(gtk_window_get_decorated(win)))
                gtk_window_set_decorated(win, info.options.decorations);
        }
        // Compared first, so an entry that changed in some other way does not show or hide the
        // window again.
        bool shown = gtk_widget_get_visible(w.window);
        if (info.visible && !shown) {
            gtk_widget_show(w.window);
        } else if (!info.visible && shown) {
            gtk_widget_hide(w.window);
        }
        // Asked for again because showing the window just above may have created its GDK window.
        GdkWindow* gdk = gtk_widget_get_window(w.window);
        bool iconified = gdk && (gdk_window_get_state(gdk) & GDK_WINDOW_STATE_ICONIFIED);
        if (info.minimized && !iconified)
            gtk_window_iconify(win);
        else if (!info.minimized && iconified)
            gtk_window_deiconify(win);
        // Presenting also shows and raises a window, so it is kept to one that is meant to be
        // visible, focused and focusable and is not active already.
        if (info.visible && info.focused && info.options.focusable && !gtk_window_is_active(win)) gtk_window_present(win);
    }

    void destroy_widgets(DesktopWindow& w) {
        if (w.content) {
            // Handlers are cut off before anything is destroyed, since destruction can itself emit
            // signals. When App is being destroyed the registry has gone before the front end, and
            // a handler writing to it would touch a dead object.
            g_signal_handlers_disconnect_by_data(w.content, &w);
            webkit_user_content_manager_unregister_script_message_handler(w.content, "lexora");
        }
        if (w.view) g_signal_handlers_disconnect_by_data(w.view, &w);
        if (w.window) {
            g_signal_handlers_disconnect_by_data(w.window, &w);
            gtk_widget_destroy(w.window);  // also destroys the web view
        }
        // The reference from creation is given back last; the view held its own. With the pointers
        // cleared after it, a second call finds nothing to do.
        if (w.content) g_object_unref(w.content);
        w.window = nullptr;
        w.view = nullptr;
        w.content = nullptr;
    }

    // A WebDriver session (started only with --automation): it names this application and drives
    // the main window itself, the one a user meets, rather than a window of its own.
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
        auto* self = static_cast<DesktopFrontend*>(data);
        const Manifest& m = self->app_->manifest();
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, m.product_name.c_str());
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view", G_CALLBACK(&DesktopFrontend::on_automation_view), self);
    }

    static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer data) {
        auto* self = static_cast<DesktopFrontend*>(data);
        // Gives the session the existing view, or none when no window labelled "main" is open.
        auto main = self->windows_.find("main");
        return main != self->windows_.end() ? main->second->view : nullptr;
    }

    // The view whose web process a new window joins: "main" when it is open, else any other.
    WebKitWebView* process_sharer() {
        auto main = windows_.find("main");
        if (main != windows_.end() && main->second->view) return main->second->view;
        // Reached when "main" is not open. The window being created is not in the map yet, so it
        // cannot be chosen as its own partner; with no window at all the result is null and a new
        // web process starts.
        for (auto& [label, w] : windows_)
            if (w->view) return w->view;
        return nullptr;
    }

    DesktopWindow* find(const std::string& label, std::uint64_t serial) {
        auto it = windows_.find(label);
        // Both must match. If a window with serial 2 is closed and its label opened again with
        // serial 5, an answer meant for serial 2 finds nothing.
        return it != windows_.end() && it->second->serial == serial ? it->second.get() : nullptr;
    }

    static void run_script(DesktopWindow& w, const std::string& script) {
        // No callback is given, so the script's result and its errors are dropped; evaluate is the
        // way to get them.
        webkit_web_view_evaluate_javascript(w.view, script.c_str(), static_cast<gssize>(script.size()), nullptr,
                                            nullptr, nullptr, nullptr, nullptr);
    }

    // ---- the bridge ----

    static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
        auto* w = static_cast<DesktopWindow*>(data);
        // The address is read from the view at the moment of the message, not from anything the
        // message says.
        const char* uri = webkit_web_view_get_uri(w->view);
        if (!uri || !is_app_uri(uri)) return;  // only our own pages may call
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        // The bridge carries JSON text, so any other kind of value is ignored.
        if (!value || !jsc_value_is_string(value)) return;
        gchar* text = jsc_value_to_string(value);
        std::string message = text ? text : "";
        g_free(text);
        w->owner->on_message(*w, message);
    }

    void on_message(DesktopWindow& w, const std::string& text) {
        std::vector<std::string> duplicates;
        json msg;
        try {
            // The parser keeps the last of several equal keys and notes the path of each repeated
            // one. The paths are used below to mark doubled arguments.
            msg = parse_json_noting_duplicates(text, duplicates);
        } catch (const json::exception&) {
            return;  // not a bridge message
        }
        if (!msg.is_object() || !msg.contains("kind") || !msg["kind"].is_string()) return;
        std::string kind = msg["kind"];
        // A well-formed message proves that the page runs, so the count of web process ends starts
        // again from zero.
        w.ends_since_page_called = 0;

        if (kind == "emit") {
            if (!msg.contains("event") || !msg["event"].is_string()) return;
            std::string event = msg["event"];
            // A missing payload is delivered as null. A target that is missing or not a string
            // sends the event to all windows.
            json payload = msg.contains("payload") ? msg["payload"] : json();
            if (msg.contains("target") && msg["target"].is_string())
                app_->emit_to(msg["target"].get<std::string>(), event, payload);
            else
                app_->emit(event, payload);
            return;
        }
        if (kind != "invoke" || !msg.contains("id")) return;
        json id = msg["id"];
        // The id goes back into a script for the page to match its call by, so only plain numbers
        // and strings are taken. A call without a usable id could not be answered and is dropped.
        if (!id.is_number() && !id.is_string()) return;

        std::string label = w.label;
        std::uint64_t serial = w.serial, document = w.document;
        // The answer can come from a task's thread, even after the front end has gone. It
        // therefore posts through its own hold on the queue, which drops it in that case, and uses
        // this object only inside the task.
        auto queue = queue_;
        // Copies of the callback share this flag. The exchange lets the first answer through and
        // makes every later one do nothing, also when two threads answer at once.
        auto answered = std::make_shared<std::atomic<bool>>(false);
        auto respond = [this, queue, label, serial, document, id, answered](bool ok, json value) {
            if (answered->exchange(true)) return;
            TaskQueue::post(queue, [this, label, serial, document, id, ok, value = std::move(value)] {
                DesktopWindow* target = find(label, serial);
                // A call sent from document 1 is not answered once a reload has made it 2; its id
                // could otherwise match a call of the new page.
                if (!target || target->document != document) return;  // window or page gone
                run_script(*target, "window.__LEXORA__ && window.__LEXORA__.resolve(" + js_literal(id) + "," +
                                        (ok ? "true" : "false") + "," + js_literal(value) + ")");
            });
        };
        if (!msg.contains("cmd") || !msg["cmd"].is_string()) {
            respond(false, "the call must name a command");
            return;
        }
        Invocation call;
        call.window = label;  // from the web view that sent it, never from the message
        call.cmd = msg["cmd"];
        // Null arguments count as none, and the call keeps its default empty object.
        if (msg.contains("args") && !msg["args"].is_null()) call.args = msg["args"];
        // Keeps repeated keys at the top level of the arguments, cutting off the 5 characters of
        // "args.": "args.path" gives "path", while "args.a.b" has a further dot and "cmd" lacks
        // the prefix, so both are passed over.
        for (auto& path : duplicates)
            if (path.rfind("args.", 0) == 0 && path.find('.', 5) == std::string::npos)
                call.duplicate_keys.push_back(path.substr(5));
        call.respond = respond;
        app_->invoke(std::move(call));
    }

    // ---- navigation ----

    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer) {
        if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            webkit_policy_decision_ignore(decision);  // links open through the opener, never here
            return TRUE;
        }
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
            WebKitNavigationAction* action =
                webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            WebKitURIRequest* request = webkit_navigation_action_get_request(action);
            const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
            // Pages may move within the app's origin and nowhere else. Returning TRUE tells WebKit
            // that the decision has been made here.
            if (uri && is_app_uri(uri)) {
                webkit_policy_decision_use(decision);
            } else {
                webkit_policy_decision_ignore(decision);
            }
            return TRUE;
        }
        // Other decisions, such as those about a response, are left to WebKit's default.
        return FALSE;
    }

    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        // Counted when the new page takes over, not when its load starts: until then the old page
        // is still there and may receive its answers.
        if (event == WEBKIT_LOAD_COMMITTED) ++static_cast<DesktopWindow*>(data)->document;
    }

    // A web process that ends (a crash, or the engine's memory limit) takes its pages with it and
    // leaves their windows blank; a window started hidden would never appear, since its page shows
    // it. Each such page is loaded again; one that ends again and again before it can call the
    // backend is given up, its window shown and the user told.
    static void on_web_process_terminated(WebKitWebView* view, WebKitWebProcessTerminationReason reason,
                                          gpointer data) {
        if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;  // ours: the window is closing
        auto* w = static_cast<DesktopWindow*>(data);
        w->owner->page_ended(*w, view, reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? "went over its memory limit"
                                                                                         : "crashed");
    }

    void page_ended(DesktopWindow& w, WebKitWebView* view, const std::string& why) {
        // A window already removed from the registry is about to be destroyed, so its page is not
        // loaded again.
        auto info = app_->windows().get(w.label);
        if (!info) return;
        std::string what = "the page of the window `" + w.label + "` ended: its web process " + why;
        // The first three ends in a row load the page again and the fourth gives up. Any message
        // from the page that on_message accepts resets the count.
        if (++w.ends_since_page_called <= kPageLoadsAfterAnEnd) {
            app_->warn(what + "; loading it again");
            // Goes back to the page the window was on if it is one of the app's, else to the page
            // the window was created with.
            const char* uri = webkit_web_view_get_uri(view);
            webkit_web_view_load_uri(view, uri && is_app_uri(uri) ? uri : app_page_uri(info->options.url).c_str());
            return;
        }
        app_->warn(what + ", " + std::to_string(w.ends_since_page_called) + " times in a row; not loading it again");
        // The window may have been waiting for its page to show it, so it is shown here to give
        // the user something to close.
        app_->show_window(w.label);
        const Manifest& m = app_->manifest();
        tell_desktop_user({m.product_name, m.identifier, m.product_name + " cannot show its window",
                           "Its page ended " + std::to_string(w.ends_since_page_called) +
                               " times in a row before it could run (its web process " + why +
                               "). Close the window and start " + m.product_name + " again; its log tells more."},
                          false);
    }

    // ---- the real window's state, written back into the registry (no window_changed) ----

    static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer data) {
        auto* w = static_cast<DesktopWindow*>(data);
        w->owner->app_->request_window_close(w->label);
        return TRUE;  // the application decides; the registry change destroys the window
    }

    static gboolean on_configure(GtkWidget* widget, GdkEventConfigure*, gpointer data) {
        auto* w = static_cast<DesktopWindow*>(data);
        int scale = gtk_widget_get_scale_factor(widget);
        int x = 0, y = 0;
        // Asks GTK rather than the event, because this position is the one that gtk_window_move
        // takes, so the two directions agree.
        gtk_window_get_position(GTK_WINDOW(widget), &x, &y);
        w->x = x * scale;
        w->y = y * scale;
        // Writes to the registry directly. Going through App::update_window would post a
        // window_changed that leads back to this window.
        w->owner->app_->windows().update(w->label, [w, scale](WindowInfo& info) {
            info.x = w->x;
            info.y = w->y;
            info.scale_factor = scale;
        });
        // FALSE lets GTK go on handling the event, which it needs for its own layout.
        return FALSE;
    }

    static void on_size_allocate(GtkWidget* view, GdkRectangle* allocation, gpointer data) {
        auto* w = static_cast<DesktopWindow*>(data);
        int scale = gtk_widget_get_scale_factor(view);
        // Measured at the view, so the size is that of the page area without the window's frame:
        // 800 by 600 at scale 2 is stored as 1600 by 1200.
        int width = allocation->width * scale, height = allocation->height * scale;
        w->owner->app_->windows().update(w->label, [width, height, scale](WindowInfo& info) {
            info.width = width;
            info.height = height;
            info.scale_factor = scale;
        });
    }

    static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
        auto* w = static_cast<DesktopWindow*>(data);
        GdkWindowState state = event->new_window_state;
        // Recording what the user or the window manager did keeps a later apply from undoing it,
        // since apply enforces whatever the registry says.
        w->owner->app_->windows().update(w->label, [state](WindowInfo& info) {
            info.minimized = state & GDK_WINDOW_STATE_ICONIFIED;
            info.maximized = state & GDK_WINDOW_STATE_MAXIMIZED;
            info.fullscreen = state & GDK_WINDOW_STATE_FULLSCREEN;
        });
        return FALSE;
    }

    static void on_active_changed(GObject* window, GParamSpec*, gpointer data) {
        auto* w = static_cast<DesktopWindow*>(data);
        bool active = gtk_window_is_active(GTK_WINDOW(window));
        // The real window decides here: whatever focus mark the registry had is replaced by
        // whether the window is active.
        w->owner->app_->windows().update(w->label, [active](WindowInfo& info) { info.focused = active; });
    }

    // ---- the app scheme ----

    struct SchemeAnswer {
        int status = 200;
        std::string content_type = "text/plain";
        std::string body;
        std::vector<std::pair<std::string, std::string>> headers;
        std::optional<FileRegion> file = std::nullopt;  // when set, the body: read in pieces while WebKit consumes it
    };

    static void finish(WebKitURISchemeRequest* request, const SchemeAnswer& answer) {
        GInputStream* stream = nullptr;
        gint64 length = 0;
        // A file region takes precedence over the body and is streamed, so its bytes are not
        // counted by the answer memory.
        if (answer.file) {
            stream = file_region_stream_new(*answer.file);
            length = static_cast<gint64>(answer.file->length);
        } else {
            GBytes* bytes = counted_answer_bytes(answer.body);
            // The stream holds its own reference to the bytes, so ours is released at once and the
            // memory is counted back when WebKit drops the stream.
            stream = g_memory_input_stream_new_from_bytes(bytes);
            g_bytes_unref(bytes);
            length = static_cast<gint64>(answer.body.size());
        }
        WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, length);
        g_object_unref(stream);
        webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
        webkit_uri_scheme_response_set_content_type(response, answer.content_type.c_str());
        // The type goes into the header list as well: under "X-Content-Type-Options: nosniff" WebKit
        // judges a stylesheet by its Content-Type header alone and refuses it without one.
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        for (auto& [name, value] : answer.headers) soup_message_headers_append(headers, name.c_str(), value.c_str());
        // Replaces rather than appends, so a route that listed a Content-Type among its headers
        // does not send two.
        soup_message_headers_replace(headers, "Content-Type", answer.content_type.c_str());
        webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
    }

    static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
        static_cast<DesktopFrontend*>(data)->serve(request);
    }

    void serve(WebKitURISchemeRequest* request) {
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        // The scheme handler sees every address under the scheme, so those with another host are
        // answered as not found.
        if (!uri || !is_app_uri(uri)) return finish(request, {404, "text/plain", "not found", {}});
        const char* raw_path = webkit_uri_scheme_request_get_path(request);
        std::string path = raw_path && *raw_path ? raw_path : "/";

        HttpRoute route;
        {
            std::lock_guard lock(routes_mutex_);
            for (auto& [prefix, r] : routes_)
                if (path.rfind(prefix, 0) == 0) {
                    // The handler is copied, so the lock is not held while it runs.
                    route = r;
                    break;
                }
        }
        if (route) {
            HttpRequest req;
            const char* method = webkit_uri_scheme_request_get_http_method(request);
            req.method = method ? method : "GET";
            req.path = path;
            std::string full = uri;
            // WebKit gives the path without its query, so the query is cut from the full address:
            // "/x?a=1" leaves "a=1".
            if (auto q = full.find('?'); q != std::string::npos) req.query = full.substr(q + 1);
            if (SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request))
                if (const char* range = soup_message_headers_get_one(headers, "Range")) req.range = range;
            // Keeps the request alive until the answer has been handed over on the main thread,
            // where the reference is given back.
            g_object_ref(request);
            auto queue = queue_;
            // A route may take long or block, so it runs on a thread of its own while the event
            // loop goes on. The thread captures the queue and not this object, since nothing waits
            // for it at the end.
            std::thread([queue, request, route, req] {
                SchemeAnswer answer;
                try {
                    // An exception leaving the thread would end the process. It becomes a 500
                    // answer with the exception's text.
                    HttpResponse out = route(req);
                    answer = {out.status, out.content_type, std::move(out.body), std::move(out.headers),
                              std::move(out.file)};
                } catch (const std::exception& e) {
                    answer = {500, "text/plain", e.what(), {}};
                }
                // WebKit's request objects belong to the main thread, so the answer is finished
                // there.
                TaskQueue::post(queue, [request, answer = std::move(answer)] {
                    finish(request, answer);
                    g_object_unref(request);
                });
            }).detach();
            return;
        }

        const Asset* asset = find_asset(path);
        if (!asset) return finish(request, {404, "text/plain", "not found", {}});
        // Embedded files are answered directly on the event loop. They are already in memory, at
        // most needing to be decompressed on first use.
        SchemeAnswer answer{200, std::string(asset->mime_type), std::string(asset_bytes(*asset)), {{"X-Content-Type-Options", "nosniff"}}};
        // The policy goes with HTML pages only, and names the media server as a media source when
        // there is one.
        if (asset->mime_type == "text/html")
            answer.headers.emplace_back("Content-Security-Policy",
                                        content_security_policy(app_->manifest().security, media_ ? media_->origin() : ""));
        finish(request, answer);
    }

    std::shared_ptr<TaskQueue> queue_;
    std::thread::id main_thread_;
    bool for_automation_ = false;  // started for a WebDriver session (--automation)
    GMainLoop* loop_ = nullptr;
    bool quit_requested_ = false;
    int exit_code_ = 0;
    App* app_ = nullptr;
    WebKitWebsiteDataManager* data_manager_ = nullptr;
    WebKitWebContext* context_ = nullptr;
    WebKitSettings* settings_ = nullptr;
    GdkPixbuf* icon_ = nullptr;
    gboolean default_dark_ = FALSE;
    std::map<std::string, std::unique_ptr<DesktopWindow>> windows_;  // event-loop thread only
    std::uint64_t next_serial_ = 0;
    std::mutex routes_mutex_;
    std::vector<std::pair<std::string, HttpRoute>> routes_;
    std::unique_ptr<MediaServer> media_;  // none when it could not listen

public:
    std::vector<DesktopWindowHook> window_hooks_;  // event-loop thread
};

bool is_app_uri(const std::string& uri) {
    std::string origin = kAppOrigin;
    // The slash is part of the comparison: for an origin X, both "X" and "X/a" belong to the app,
    // but "Xa" does not.
    return uri == origin || uri.rfind(origin + "/", 0) == 0;
}

std::string app_page_uri(const std::string& url) {
    // An address of the app passes unchanged. Anything else is taken as a path, so "index.html"
    // and "//index.html" both lead to the same page and an empty text leads to the root.
    if (is_app_uri(url)) return url;
    std::size_t start = 0;
    while (start < url.size() && url[start] == '/') ++start;
    return std::string(kAppOrigin) + "/" + url.substr(start);
}

std::unique_ptr<Frontend> make_desktop_frontend(bool for_automation) {
    return std::make_unique<DesktopFrontend>(for_automation);
}

// Like the other functions here that cast without a check, this requires a front end from
// make_desktop_frontend; is_desktop_frontend can tell.
void attach_desktop_app(Frontend& f, App& app) { static_cast<DesktopFrontend&>(f).attach(app); }

std::uint64_t answer_memory_peak() {
    AnswerMemory& m = answer_memory();
    std::lock_guard lock(m.mutex);
    return m.peak;
}

void restart_answer_memory_peak() {
    AnswerMemory& m = answer_memory();
    std::lock_guard lock(m.mutex);
    // Starts from what is held now and not from zero, because answers WebKit has not let go of
    // still take up memory.
    m.peak = m.held;
}

// Tests the real type, which is what the unchecked casts rely on; is_desktop only reports what a
// front end says of itself.
bool is_desktop_frontend(const Frontend& f) { return dynamic_cast<const DesktopFrontend*>(&f) != nullptr; }

void add_desktop_route(Frontend& f, const std::string& prefix, HttpRoute route) {
    static_cast<DesktopFrontend&>(f).add_route(prefix, std::move(route));
}

void add_desktop_media_route(Frontend& f, const std::string& prefix, HttpRoute route) {
    static_cast<DesktopFrontend&>(f).add_media_route(prefix, std::move(route));
}

void evaluate_script(Frontend& f, const std::string& label, const std::string& script, ScriptDone done) {
    static_cast<DesktopFrontend&>(f).evaluate(label, script, std::move(done));
}

void on_desktop_window(Frontend& f, DesktopWindowHook hook) {
    // The list has no lock, so hooks are added on the event-loop thread and before the windows
    // they are meant for.
    static_cast<DesktopFrontend&>(f).window_hooks_.push_back(std::move(hook));
}

}  // namespace shell
