// The desktop front end in process with real WebKit pages (needs a display: run under
// scripts/with-session): the bridge both ways, the app scheme and its stylesheets, shared web storage, the
// navigation lock, the registry write-back and the close button's path.
#include <gtk/gtk.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <thread>

#include "shell/desktop/desktop_frontend.hpp"
#include "src/app_manifest.hpp"
#include "tests/support/process.hpp"

namespace {

using namespace std::chrono_literals;
using shell::json;

bool have_display() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

// An App with the desktop front end and isolated folders. The test body runs on a driver thread
// while the test's main thread runs the GTK loop; `eval` hops to the loop for every script.
class DesktopPage : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_display()) GTEST_SKIP() << "no display (run under scripts/with-session)";
        shell::AppPaths paths;
        paths.config = dir.path / "config";
        paths.data = paths.local_data = dir.path / "data";
        paths.cache = dir.path / "cache";
        paths.log = paths.config;
        paths.home = dir.path;
        paths.temp = dir.path;
        auto frontend = shell::make_desktop_frontend();
        frontend_ = frontend.get();
        app = std::make_unique<shell::App>(lexora::build_app_manifest(), paths, std::move(frontend));
        shell::attach_desktop_app(*frontend_, *app);
        app->set_command_handler([this](shell::Invocation& call) {
            if (call.cmd != "echo") return false;
            // answer from another thread: the front end must carry it to the loop
            app->spawn([respond = call.respond, window = call.window, args = call.args] {
                respond(true, json{{"window", window}, {"args", args}});
            });
            return true;
        });
    }

    // Runs `body` on a driver thread while this thread runs the event loop.
    void drive(const std::function<void()>& body) {
        std::thread driver([&] {
            body();
            app->exit(0);
        });
        int code = app->run();
        driver.join();
        EXPECT_EQ(code, 0);
    }

    // Evaluates a script in a window; the result as JSON, or nothing when it failed.
    std::optional<json> eval(const std::string& label, const std::string& script) {
        auto promise = std::make_shared<std::promise<std::optional<json>>>();
        auto future = promise->get_future();
        app->run_on_main([this, promise, label, script] {
            shell::evaluate_script(*frontend_, label, script, [promise](std::optional<std::string> out, std::string) {
                promise->set_value(out ? std::optional<json>(json::parse(*out)) : std::nullopt);
            });
        });
        if (future.wait_for(30s) != std::future_status::ready) return std::nullopt;
        return future.get();
    }

    // Polls an expression until it yields something other than null.
    json poll(const std::string& label, const std::string& expression, std::chrono::milliseconds timeout = 30s) {
        json last;
        testsupport::eventually(
            [&] {
                auto v = eval(label, expression);
                if (v) last = *v;
                return v && !v->is_null();
            },
            timeout);
        return last;
    }

    void wait_loaded(const std::string& label) {
        EXPECT_EQ(poll(label, "document.readyState === 'complete' && location.protocol === 'lexora-app:' ? location.href : null"),
                  json("lexora-app://localhost/index.html"));
    }

    shell::WindowOptions window(const std::string& label, bool visible) {
        shell::WindowOptions o;
        o.label = label;
        o.title = "Desktop test " + label;
        o.width = 640;
        o.height = 480;
        o.visible = visible;
        return o;
    }

    testsupport::TempDir dir;
    std::unique_ptr<shell::App> app;
    shell::Frontend* frontend_ = nullptr;
};

// Installs a recording page side of the bridge and a helper that posts messages.
const char* kRecorder = R"JS(
window.__T = {answers: {}, events: []};
window.__LEXORA__ = {
  resolve(id, ok, value) { __T.answers[id] = {ok, value}; },
  event(message) { __T.events.push(message); },
};
window.__post = m => window.webkit.messageHandlers.lexora.postMessage(JSON.stringify(m));
"ready")JS";

TEST_F(DesktopPage, BridgeCarriesCallsAnswersAndEventsWithTheSendersLabel) {
    std::mutex mutex;
    std::vector<json> backend_events;
    app->listen("from-page", [&](const json& payload) {
        std::lock_guard lock(mutex);
        backend_events.push_back(payload);
    });
    app->create_window(window("main", true));
    drive([&] {
        wait_loaded("main");
        EXPECT_EQ(eval("main", "window.__LEXORA_WINDOW__"), json("main"));
        ASSERT_EQ(eval("main", kRecorder), json("ready"));

        // a call claiming another window still carries the sender's label; answers come back by id
        eval("main", R"JS(
          __post({kind: "invoke", id: 9001, cmd: "echo", args: {text: "h\u00e9 \u2028 </script>", n: 2}, window: "intruder"});
          __post({kind: "invoke", id: 9002, cmd: "nope", args: {}});
          __post({kind: "invoke", id: 9003, args: {}});
          __post({kind: "emit", event: "from-page", payload: {n: 3}, target: null});
          __post("not json at all {");
          window.webkit.messageHandlers.lexora.postMessage(42);
          "sent")JS");
        json echo = poll("main", "__T.answers[9001] || null");
        EXPECT_EQ(echo, (json{{"ok", true},
                               {"value", {{"window", "main"}, {"args", {{"text", "h\u00e9 \u2028 </script>"}, {"n", 2}}}}}}));
        EXPECT_EQ(poll("main", "__T.answers[9002] || null"), (json{{"ok", false}, {"value", "Command nope not found"}}));
        EXPECT_EQ(poll("main", "__T.answers[9003] || null"),
                  (json{{"ok", false}, {"value", "the call must name a command"}}));
        EXPECT_TRUE(testsupport::eventually([&] {
            std::lock_guard lock(mutex);
            return backend_events.size() == 1 && backend_events[0] == json{{"n", 3}};
        }));

        // events from the backend: to one window, to another window, to all
        app->emit_to("main", "to-main", 5);
        app->emit_to("elsewhere", "to-elsewhere", 6);
        app->emit("to-all", "x");
        poll("main", "__T.events.some(e => e.event === 'to-all') || null");
        json names = *eval("main", "__T.events.map(e => e.event)");
        EXPECT_EQ(names, (json{"from-page", "to-main", "to-all"}));
        EXPECT_EQ(*eval("main", "__T.events[1]"), (json{{"event", "to-main"}, {"payload", 5}}));
    });
}

TEST_F(DesktopPage, SchemeServesAssetsByExactKeyWithThePolicy) {
    // an extra route: module scripts load from the scheme, and the Range header reaches the route
    shell::add_desktop_route(*frontend_, "/extra/", [](const shell::HttpRequest& req) {
        shell::HttpResponse out;
        if (req.path == "/extra/module.js") {
            out.content_type = "text/javascript";
            out.body = "export const value = 'module loaded';";
        } else if (!req.range.empty()) {
            out.status = 206;
            out.body = "abcd";
            out.headers = {{"Content-Range", "bytes 0-3/10"}, {"Accept-Ranges", "bytes"}};
            out.content_type = "audio/wav";
        }
        return out;
    });
    app->create_window(window("main", false));
    drive([&] {
        wait_loaded("main");
        eval("main", R"JS(
          window.__fetched = null;
          Promise.all([
            fetch("/index.html").then(r => [r.status, r.headers.get("content-security-policy")]),
            fetch("lexora-app://localhost/no-such-file.js").then(r => r.status),
            fetch("/../CMakeLists.txt").then(r => r.status),
          ]).then(v => { window.__fetched = v; }, e => { window.__fetched = String(e); });
          "started")JS");
        json fetched = poll("main", "window.__fetched");
        std::string csp = app->manifest().security["csp"];
        EXPECT_EQ(fetched, (json{{200, csp}, 404, 404}));
        eval("main", R"JS(
          window.__extra = null;
          Promise.all([
            import("/extra/module.js").then(m => m.value),
            fetch("/extra/media.wav", {headers: {Range: "bytes=0-3"}})
              .then(async r => [r.status, r.headers.get("content-range"), await r.text()]),
          ]).then(v => { window.__extra = v; }, e => { window.__extra = String(e); });
          "started")JS");
        EXPECT_EQ(poll("main", "window.__extra"), (json{"module loaded", {206, "bytes 0-3/10", "abcd"}}));
        // a secure context (media devices, crypto.subtle and the like need one)
        EXPECT_EQ(eval("main", "window.isSecureContext"), json(true));
        // the policy is in force: it forbids eval
        EXPECT_EQ(eval("main", "(() => { try { eval('1'); return 'allowed'; } catch (e) { return 'blocked'; } })()"),
                  json("blocked"));
    });
}

// Whether the page's stylesheets are in force: every linked sheet loaded, and for each sheet one of
// its rules changes the computed style of an element it matches (compared with the sheet switched
// off). Yields "applied" or what is wrong.
const char* kStylesheetsApplied = R"JS((() => {
  const links = [...document.querySelectorAll('link[rel="stylesheet"]')];
  if (!links.length) return "the page links no stylesheet";
  for (const link of links) if (!link.sheet) return "refused: " + link.href;
  for (const link of links) {
    const sheet = link.sheet;
    const effect = [...sheet.cssRules].some(rule => {
      if (!(rule instanceof CSSStyleRule)) return false;
      let element = null;
      try { element = document.querySelector(rule.selectorText); } catch (e) { return false; }
      if (!element) return false;
      const properties = [...rule.style].filter(p => !p.startsWith("--"));
      const read = () => { const c = getComputedStyle(element); return properties.map(p => c.getPropertyValue(p)).join("|"); };
      const on = read();
      sheet.disabled = true;
      const off = read();
      sheet.disabled = false;
      return on !== off;
    });
    if (!effect) return "no rule of " + link.href + " takes effect";
  }
  return "applied";
})())JS";

TEST_F(DesktopPage, StylesheetsApplyUnderNosniff) {
    // a page of an extra route whose answers forbid type sniffing, like the embedded assets do
    shell::add_desktop_route(*frontend_, "/styled/", [](const shell::HttpRequest& req) {
        shell::HttpResponse out;
        out.headers = {{"X-Content-Type-Options", "nosniff"}};
        if (req.path == "/styled/page.html") {
            out.content_type = "text/html";
            out.body = R"(<!doctype html><link rel="stylesheet" href="/styled/look.css"><p id="probe">styled</p>)";
        } else {
            out.content_type = "text/css";
            out.body = "#probe { color: rgb(1, 2, 3); }";
        }
        return out;
    });
    app->create_window(window("main", true));
    drive([&] {
        // the application's own page with its built stylesheets
        wait_loaded("main");
        EXPECT_EQ(eval("main", kStylesheetsApplied), json("applied"));

        eval("main", "location.href = '/styled/page.html'; 'ok'");
        EXPECT_EQ(poll("main", "location.pathname === '/styled/page.html' && document.readyState === 'complete' ? "
                               "getComputedStyle(document.getElementById('probe')).color : null"),
                  json("rgb(1, 2, 3)"));
    });
}

TEST_F(DesktopPage, WindowsShareWebStorageAndKnowTheirOwnLabel) {
    app->create_window(window("main", false));
    drive([&] {
        wait_loaded("main");
        eval("main", "localStorage.setItem('shared-key', 'shared value'); 'ok'");
        app->create_window(window("second", false));
        wait_loaded("second");
        EXPECT_EQ(eval("second", "window.__LEXORA_WINDOW__"), json("second"));
        EXPECT_EQ(poll("second", "localStorage.getItem('shared-key')"), json("shared value"));
        ASSERT_EQ(eval("second", kRecorder), json("ready"));
        eval("second", "__post({kind: 'invoke', id: 9101, cmd: 'echo', args: {}}); 'sent'");
        EXPECT_EQ(poll("second", "__T.answers[9101] || null")["value"]["window"], json("second"));
    });
}

TEST_F(DesktopPage, NavigationStaysOnTheAppOrigin) {
    app->create_window(window("main", false));
    drive([&] {
        wait_loaded("main");
        eval("main", "window.__marker = 'still here'; 'ok'");
        eval("main", "location.href = 'https://example.invalid/'; 'ok'");
        eval("main", "window.open('lexora-app://localhost/index.html'); 'ok'");
        eval("main", "location.href = 'data:text/html,<p>x</p>'; 'ok'");
        eval("main", "location.href = 'lexora-app://other/index.html'; 'ok'");
        eval("main", "location.href = 'about:blank'; 'ok'");
        // a denied navigation leaves the document in place; give a wrong allow time to show
        std::this_thread::sleep_for(1500ms);
        EXPECT_EQ(eval("main", "window.__marker + ' at ' + location.href"),
                  json("still here at lexora-app://localhost/index.html"));
        // navigating within the origin is allowed
        eval("main", "location.href = 'lexora-app://localhost/index.html?again=1'; 'ok'");
        EXPECT_EQ(poll("main", "location.search === '?again=1' && document.readyState === 'complete' ? 'reloaded' : null"),
                  json("reloaded"));
    });
}

TEST_F(DesktopPage, RealGeometryIsWrittenBackAndCloseFollowsTheHandler) {
    std::mutex mutex;
    std::vector<std::string> close_requests;
    app->on_run_event([&](shell::RunEvent e, const std::string& label) {
        std::lock_guard lock(mutex);
        if (e == shell::RunEvent::WindowCloseRequested) close_requests.push_back(label);
    });
    std::atomic<bool> prevent{true};
    app->on_close_requested([&](const std::string&) { return prevent.load(); });
    app->create_window(window("main", true));
    app->create_window(window("second", true));
    drive([&] {
        wait_loaded("main");
        EXPECT_TRUE(testsupport::eventually([&] {
            auto info = app->windows().get("main");
            return info && info->width == 640 && info->height == 480;
        }));
        // moving through the registry moves the real window, and the real position comes back
        app->set_window_position("main", 100, 120);
        EXPECT_TRUE(testsupport::eventually([&] {
            auto info = app->windows().get("main");
            return info && info->x == 100 && info->y == 120;
        }));

        auto close_button = [&](const std::string& label) {
            // what the window manager's close button does: a delete event on the window
            app->run_on_main([this, label] {
                for (GList* l = gtk_window_list_toplevels(); l; l = l->next) {
                    const char* title = gtk_window_get_title(GTK_WINDOW(l->data));
                    if (title && std::string(title) == "Desktop test " + label) gtk_window_close(GTK_WINDOW(l->data));
                }
            });
        };
        close_button("second");
        EXPECT_TRUE(testsupport::eventually([&] {
            std::lock_guard lock(mutex);
            return close_requests.size() == 1;
        }));
        EXPECT_TRUE(app->windows().exists("second"));  // prevented
        prevent = false;
        close_button("second");
        EXPECT_TRUE(testsupport::eventually([&] { return !app->windows().exists("second"); }));
        EXPECT_FALSE(eval("second", "1").has_value());  // the real window is gone too
        EXPECT_TRUE(app->windows().exists("main"));
        EXPECT_FALSE(app->exiting());
    });
}

TEST(DesktopUri, AppOriginIsMatchedExactly) {
    struct Case {
        const char* uri;
        bool app;
    } cases[] = {
        {"lexora-app://localhost", true},
        {"lexora-app://localhost/", true},
        {"lexora-app://localhost/index.html?x=1#y", true},
        {"lexora-app://localhost.evil/index.html", false},
        {"lexora-app://localhost@evil/index.html", false},
        {"lexora-app://localhost:8080/index.html", false},
        {"lexora-app://other/index.html", false},
        {"https://localhost/index.html", false},
        {"about:blank", false},
        {"", false},
    };
    for (auto& c : cases) EXPECT_EQ(shell::is_app_uri(c.uri), c.app) << c.uri;
    EXPECT_EQ(shell::app_page_uri("index.html"), "lexora-app://localhost/index.html");
    EXPECT_EQ(shell::app_page_uri("/prompt.html"), "lexora-app://localhost/prompt.html");
    EXPECT_EQ(shell::app_page_uri("lexora-app://localhost/a.html"), "lexora-app://localhost/a.html");
    EXPECT_EQ(shell::app_page_uri("https://example.com/"), "lexora-app://localhost/https://example.com/");
}

}  // namespace
