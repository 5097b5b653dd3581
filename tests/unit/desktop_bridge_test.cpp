// The desktop front end in process with real WebKit pages (needs a display: run under
// scripts/with-session): the bridge both ways, the app scheme and its stylesheets, shared web storage, the
// navigation lock, the registry write-back, the close button's path, file drags and local files
// streamed through the app scheme.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <future>
#include <iostream>
#include <mutex>
#include <thread>

#include "shell/desktop/desktop_frontend.hpp"
#include "shell/assets.hpp"
#include "shell/desktop/file_drop.hpp"
#include "shell/services/asset.hpp"
#include "shell/services/register.hpp"
#include "shell/web_media_engine.hpp"
#include "src/app_manifest.hpp"
#include "src/crash.hpp"
#include "tests/support/process.hpp"
#include "tests/support/raw_http.hpp"

namespace {

using namespace std::chrono_literals;
using shell::json;

// The window's media engine set up as the application sets it up at its start (src/entry.cpp
// calls this before any thread starts): the web processes of the tests' windows inherit it.
class WindowMediaEngine : public ::testing::Environment {
    void SetUp() override { shell::choose_web_media_engine(); }
};
[[maybe_unused]] ::testing::Environment* const kWindowMediaEngine = ::testing::AddGlobalTestEnvironment(new WindowMediaEngine);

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

    // A script's result as JSON, or nothing and why it failed.
    struct Evaluated {
        std::optional<json> value;
        std::string error;
    };
    Evaluated evaluate(const std::string& label, const std::string& script) {
        auto promise = std::make_shared<std::promise<Evaluated>>();
        auto future = promise->get_future();
        app->run_on_main([this, promise, label, script] {
            shell::evaluate_script(*frontend_, label, script, [promise](std::optional<std::string> out, std::string error) {
                promise->set_value(out ? Evaluated{json::parse(*out), ""} : Evaluated{std::nullopt, error});
            });
        });
        if (future.wait_for(testsupport::kHangGuard) != std::future_status::ready) return {std::nullopt, "no answer (hang guard)"};
        return future.get();
    }

    // Evaluates a script in a window; the result as JSON, or nothing when it failed.
    std::optional<json> eval(const std::string& label, const std::string& script) { return evaluate(label, script).value; }

    // Polls an expression until it yields something other than null.
    json poll(const std::string& label, const std::string& expression) {
        json last;
        testsupport::eventually([&] {
            auto v = eval(label, expression);
            if (v) last = *v;
            return v && !v->is_null();
        });
        return last;
    }

    // Records, from the moment it is called (before the windows are made), the navigations each
    // window's web view was asked to decide on and the loads it started, committed and finished,
    // with their addresses, in order. WebKit hands them to this process in the order the page
    // caused them.
    void record_navigation() {
        static Navigation* current = nullptr;
        current = &navigation;
        navigation.view_class = g_type_class_ref(WEBKIT_TYPE_WEB_VIEW);  // its signals exist from here on
        navigation.hook = g_signal_add_emission_hook(
            g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), 0,
            +[](GSignalInvocationHint*, guint, const GValue* values, gpointer) -> gboolean {
                auto* decision = static_cast<WebKitPolicyDecision*>(g_value_get_object(&values[1]));
                auto type = static_cast<WebKitPolicyDecisionType>(g_value_get_enum(&values[2]));
                if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return TRUE;
                WebKitNavigationAction* action =
                    webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
                WebKitURIRequest* request = webkit_navigation_action_get_request(action);
                if (request) current->add("decide " + std::string(webkit_uri_request_get_uri(request)));
                return TRUE;
            },
            nullptr, nullptr);
        shell::on_desktop_window(*frontend_, [this](const std::string& label, void*, void* view) {
            if (label == "main") navigation.view = static_cast<WebKitWebView*>(view);
            g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer self) {
                                 const char* uri = webkit_web_view_get_uri(v);
                                 // (a load that starts still shows the address it leaves)
                                 std::string what = event == WEBKIT_LOAD_STARTED     ? "start "
                                                    : event == WEBKIT_LOAD_COMMITTED ? "commit "
                                                    : event == WEBKIT_LOAD_FINISHED  ? "finish "
                                                                                     : "";
                                 if (!what.empty()) static_cast<Navigation*>(self)->add(what + (uri ? uri : ""));
                             }),
                             &navigation);
        });
    }
    // The entries ("decide ", "start ", "commit " or "finish " and an address) from the `since`-th
    // on that begin with `kind`.
    std::vector<std::string> recorded(const std::string& kind, std::size_t since = 0) {
        std::lock_guard lock(navigation.mutex);
        std::vector<std::string> out;
        for (std::size_t i = since; i < navigation.entries.size(); ++i)
            if (navigation.entries[i].rfind(kind, 0) == 0) out.push_back(navigation.entries[i]);
        return out;
    }
    std::size_t recorded_so_far() {
        std::lock_guard lock(navigation.mutex);
        return navigation.entries.size();
    }
    // Loads an address in the main window by the web view itself (a sandboxed page runs no script).
    void load(const std::string& uri) {
        app->run_on_main([this, uri] { webkit_web_view_load_uri(navigation.view, uri.c_str()); });
    }

    void TearDown() override {
        if (navigation.hook) g_signal_remove_emission_hook(g_signal_lookup("decide-policy", WEBKIT_TYPE_WEB_VIEW), navigation.hook);
        if (navigation.view_class) g_type_class_unref(navigation.view_class);
    }

    void wait_loaded(const std::string& label) {
        // The page opens as /index.html and names its own address "/" once it runs. Its script is
        // imported after the document completes: wait until its bridge is in place, so a test's own
        // bridge handlers installed afterwards are not replaced by the page's.
        EXPECT_EQ(poll(label, "document.readyState === 'complete' && location.protocol === 'lexora-app:' && "
                              "window.__LEXORA__ !== undefined ? location.origin : null"),
                  json("lexora-app://localhost"));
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

    struct Navigation {
        std::mutex mutex;
        std::vector<std::string> entries;
        WebKitWebView* view = nullptr;  // the main window's
        gulong hook = 0;
        gpointer view_class = nullptr;
        void add(std::string entry) {
            std::lock_guard lock(mutex);
            entries.push_back(std::move(entry));
        }
    };

    testsupport::TempDir dir;
    Navigation navigation;  // outlives the windows, whose signals write to it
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
        std::string media_origin = *eval("main", "window.__LEXORA_MEDIA__.origin");
        std::string csp = shell::content_security_policy(app->manifest().security, media_origin);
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

// How many descriptors of this process have `file` open.
int descriptors_of(const std::filesystem::path& file) {
    std::filesystem::path target = std::filesystem::canonical(file);
    int count = 0;
    std::error_code error;
    for (auto& entry : std::filesystem::directory_iterator("/proc/self/fd", error)) {
        std::error_code ignored;
        if (std::filesystem::read_symlink(entry.path(), ignored) == target) ++count;
    }
    return count;
}

// Reads an answer to the end in the page and reports its status, headers, length and every run of
// nonzero bytes (position within the answer and text).
const char* kReadAnswer = R"JS(
window.__read = async (url, range) => {
  const r = await fetch(url, range ? {headers: {Range: range}} : {});
  const reader = r.body.getReader();
  let length = 0;
  const runs = [];
  for (;;) {
    const {done, value} = await reader.read();
    if (done) break;
    // Most of the file is zeros: step over them four bytes at a time.
    const words = value.byteOffset % 4 === 0 ? new Uint32Array(value.buffer, value.byteOffset, value.length >> 2) : null;
    for (let i = 0; i < value.length; i++) {
      if (words && i % 4 === 0 && i + 4 <= value.length && words[i >> 2] === 0) { i += 3; continue; }
      if (value[i] === 0) continue;
      const at = length + i, last = runs[runs.length - 1];
      if (last && last.at + last.text.length === at) last.text += String.fromCharCode(value[i]);
      else runs.push({at, text: String.fromCharCode(value[i])});
    }
    length += value.length;
  }
  return {status: r.status, contentRange: r.headers.get("content-range"), type: r.headers.get("content-type"),
          acceptRanges: r.headers.get("accept-ranges"), nosniff: r.headers.get("x-content-type-options"),
          length, runs: runs.map(run => [run.at, run.text])};
};
"ready")JS";

TEST_F(DesktopPage, LocalFilesOfAnySizeAreStreamedWithRanges) {
    shell::services::install_asset_routes(*app);
    // A sparse 256 MiB recording, 64 times a capped part: zeros but for a few marks, one across
    // the end of a capped part. Whole, it passes through the page in pieces; this process never
    // holds more than a small part of it at once.
    constexpr std::uint64_t kSize = 256ull << 20;
    const std::uint64_t cap = shell::services::kMaxRangeBytes;
    const std::vector<std::pair<std::uint64_t, std::string>> marks = {
        {0, "start of the recording"}, {cap - 4, "across the cap"}, {kSize / 2 - 3, "middle"}, {kSize - 11, "end of file"}};
    std::filesystem::path file = dir.path / "recordings" / "long hearing #1.wav";
    std::filesystem::create_directories(file.parent_path());
    {
        std::ofstream out(file, std::ios::binary);
        for (auto& [at, text] : marks) out.seekp(static_cast<std::streamoff>(at)).write(text.data(), text.size());
    }
    std::filesystem::resize_file(file, kSize);
    // The runs of nonzero bytes an answer for [first, first + length) must carry.
    auto runs_in = [&](std::uint64_t first, std::uint64_t length) {
        json runs = json::array();
        for (auto& [at, text] : marks) {
            std::uint64_t from = std::max(at, first), to = std::min(at + text.size(), first + length);
            if (from < to) runs.push_back({from - first, text.substr(from - at, to - from)});
        }
        return runs;
    };
    auto range_of = [&](std::uint64_t first, std::uint64_t length) {
        return "bytes " + std::to_string(first) + "-" + std::to_string(first + length - 1) + "/" + std::to_string(kSize);
    };
    struct Case {
        std::string range;
        int status;
        std::uint64_t first, length;
    } cases[] = {
        {"", 200, 0, kSize},
        {"bytes=0-", 206, 0, cap},
        {"bytes=" + std::to_string(kSize / 2 - 12) + "-" + std::to_string(kSize / 2 + 87), 206, kSize / 2 - 12, 100},
        {"bytes=" + std::to_string(cap - 10) + "-" + std::to_string(cap + 10), 206, cap - 10, 21},
        {"bytes=-11", 206, kSize - 11, 11},
    };

    app->create_window(window("main", false));
    drive([&] {
        wait_loaded("main");
        ASSERT_EQ(eval("main", kReadAnswer), json("ready"));
        std::string url = *eval("main", "'/asset/' + encodeURIComponent(" + json(file.string()).dump() + ")");
        std::uint64_t before = testsupport::memory_of(getpid()).rss;
        // Start the peaks afresh, so they tell what the reads below took (were that refused, the
        // process's peak since the start is still an upper bound).
        std::ofstream("/proc/self/clear_refs") << "5";
        shell::restart_answer_memory_peak();
        for (auto& c : cases) {
            eval("main", "window.__answer = null; __read(" + json(url).dump() + ", " + json(c.range).dump() +
                             ").then(a => { window.__answer = a; }, e => { window.__answer = String(e); }); 'started'");
            json answer = poll("main", "window.__answer");
            ASSERT_TRUE(answer.is_object()) << c.range << ": " << answer;
            EXPECT_EQ(answer["status"], c.status) << c.range;
            EXPECT_EQ(answer["length"], c.length) << c.range;
            EXPECT_EQ(answer["runs"], runs_in(c.first, c.length)) << c.range;
            EXPECT_EQ(answer["contentRange"], c.status == 206 ? json(range_of(c.first, c.length)) : json()) << c.range;
            EXPECT_EQ(answer["type"], "audio/wav") << c.range;
            EXPECT_EQ(answer["acceptRanges"], "bytes") << c.range;
            EXPECT_EQ(answer["nosniff"], "nosniff") << c.range;
        }
        eval("main", "window.__answer = null; fetch(" + json(url).dump() + ", {headers: {Range: 'bytes=" +
                         std::to_string(kSize) + "-'}}).then(r => { window.__answer = [r.status, " +
                         "r.headers.get('content-range')]; }); 'started'");
        EXPECT_EQ(poll("main", "window.__answer"), (json{416, "bytes */" + std::to_string(kSize)}));
        // the whole recording passed through
        std::uint64_t peak = testsupport::memory_of(getpid()).peak;
        std::uint64_t growth = peak > before ? peak - before : 0;
        std::printf("resident before %llu MiB, peak while streaming %llu MiB, growth %llu MiB for a %llu MiB file\n",
                    static_cast<unsigned long long>(before >> 20), static_cast<unsigned long long>(peak >> 20),
                    static_cast<unsigned long long>(growth >> 20), static_cast<unsigned long long>(kSize >> 20));
        // Printed, not judged: how much the engine's pipeline holds ahead of the page depends on how
        // fast each side runs (from some tens of MiB to half the file on a busy 4-core machine).
        // Judged: what the answers themselves held, which no speed changes (a file's answer is read
        // from the file as the engine asks for it).
        EXPECT_LT(shell::answer_memory_peak(), kSize / 2);

        // the file is open only while an answer is under way, also one the page gives up early
        EXPECT_TRUE(testsupport::eventually([&] { return descriptors_of(file) == 0; })) << descriptors_of(file);
        eval("main", "window.__answer = null; fetch(" + json(url).dump() + ").then(async r => { " +
                         "const reader = r.body.getReader(); await reader.read(); window.__reader = reader; " +
                         "window.__answer = 'reading'; }); 'started'");
        EXPECT_EQ(poll("main", "window.__answer"), json("reading"));
        eval("main", "window.__reader.cancel(); 'cancelled'");
        EXPECT_TRUE(testsupport::eventually([&] { return descriptors_of(file) == 0; })) << descriptors_of(file);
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

// Polls kStylesheetsApplied until it says "applied" (a sheet that is still on its way says
// otherwise for a while); what it said last.
json stylesheets_in_force(const std::function<std::optional<json>(const std::string&)>& eval_main) {
    json last;
    testsupport::eventually([&] {
        if (auto v = eval_main(kStylesheetsApplied)) last = *v;
        return last == json("applied");
    });
    return last;
}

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
        EXPECT_EQ(stylesheets_in_force([&](const std::string& script) { return eval("main", script); }), json("applied"));

        eval("main", "location.href = '/styled/page.html'; 'ok'");
        EXPECT_EQ(poll("main", "location.pathname === '/styled/page.html' && document.readyState === 'complete' ? "
                               "getComputedStyle(document.getElementById('probe')).color : null"),
                  json("rgb(1, 2, 3)"));
    });
}

TEST_F(DesktopPage, LocalFilesNeverRunAsDocumentsOfTheApplication) {
    shell::services::install_asset_routes(*app);
    // A local SVG whose script calls the application, served through the asset route and, to show
    // that such a script does run here, once more through a route without the asset route's policy.
    auto svg = [](const std::string& from) {
        return "<svg xmlns=\"http://www.w3.org/2000/svg\"><script>window.webkit.messageHandlers.lexora.postMessage("
               "JSON.stringify({kind: 'invoke', id: 1, cmd: 'svg-ran', args: {from: '" + from + "'}}))</script></svg>";
    };
    std::filesystem::path file = dir.path / "drawing.svg";
    std::ofstream(file) << svg("asset");
    // The same drawing without the policy, named by its path.
    shell::add_desktop_route(*frontend_, "/unguarded/", [svg](const shell::HttpRequest& req) {
        shell::HttpResponse out;
        out.content_type = "image/svg+xml";
        out.body = svg(req.path);
        return out;
    });
    std::mutex mutex;
    std::set<std::string> ran;
    app->set_command_handler([&](shell::Invocation& call) {
        if (call.cmd != "svg-ran") return false;
        std::lock_guard lock(mutex);
        ran.insert(call.args.value("from", ""));
        call.respond(true, nullptr);
        return true;
    });
    auto has_run = [&](const std::string& from) {
        std::lock_guard lock(mutex);
        return ran.count(from) > 0;
    };
    record_navigation();
    app->create_window(window("main", true));
    drive([&] {
        wait_loaded("main");
        std::string asset = *eval("main", "'/asset/' + encodeURIComponent(" + json(file.string()).dump() + ")");
        eval("main", "location.href = '/unguarded/before.svg'; 'ok'");
        EXPECT_TRUE(testsupport::eventually([&] { return has_run("/unguarded/before.svg"); })) << "the control's script never ran";
        // Its script runs before its load ends: the end is waited for, so it is not taken for the next.
        EXPECT_TRUE(testsupport::eventually([&] {
            for (const std::string& e : recorded("finish "))
                if (e.find("/unguarded/before.svg") != std::string::npos) return true;
            return false;
        })) << "the control never finished loading";
        // The local file's document loads to its end (its script, if any, runs while it loads);
        // then a control document, whose script can only run after any of the local file's.
        std::size_t since = recorded_so_far();
        load(shell::kAppOrigin + asset);
        EXPECT_TRUE(testsupport::eventually([&] { return !recorded("finish ", since).empty(); })) << "the local file never loaded";
        EXPECT_EQ(recorded("start ", since).size(), 1u);
        load(std::string(shell::kAppOrigin) + "/unguarded/after.svg");
        EXPECT_TRUE(testsupport::eventually([&] { return has_run("/unguarded/after.svg"); })) << "the control's script never ran";
        EXPECT_FALSE(has_run("asset")) << "a local file ran script as a document of the application";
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

// WebKit's web processes running below this test process.
std::size_t web_processes() { return testsupport::web_processes_of(::getpid()).size(); }

TEST_F(DesktopPage, WindowsShareOneWebProcess) {
    app->create_window(window("main", true));
    app->create_window(window("prompt", false));
    drive([&] {
        wait_loaded("main");
        wait_loaded("prompt");
        // earlier tests' processes may still be on their way out
        EXPECT_TRUE(testsupport::eventually([] { return web_processes() == 1; })) << web_processes();
        // the process outlives the window it was started for, and later windows join it
        app->close_window("main");
        EXPECT_EQ(eval("prompt", "window.__LEXORA_WINDOW__"), json("prompt"));
        app->create_window(window("third", false));
        wait_loaded("third");
        EXPECT_EQ(eval("third", "window.__LEXORA_WINDOW__"), json("third"));
        EXPECT_TRUE(testsupport::eventually([] { return web_processes() == 1; })) << web_processes();
    });
}

TEST_F(DesktopPage, NavigationStaysOnTheAppOrigin) {
    record_navigation();
    app->create_window(window("main", false));
    drive([&] {
        wait_loaded("main");
        eval("main", "window.__marker = 'still here'; 'ok'");
        const std::size_t since = recorded_so_far();
        // Each denied navigation is decided before the next is asked for (a later one would
        // cancel it undecided); were one allowed, its load would start at once after the decision.
        // A window the engine refuses to open at once (no user gesture) asks for no decision.
        const char* denied[] = {
            "location.href = 'https://example.invalid/'; 'asked'",
            "window.open('lexora-app://localhost/index.html') === null ? 'refused' : 'asked'",
            "location.href = 'data:text/html,<p>x</p>'; 'asked'",
            "location.href = 'lexora-app://other/index.html'; 'asked'",
            "location.href = 'about:blank'; 'asked'",
        };
        for (const char* script : denied) {
            std::size_t decided = recorded("decide ", since).size();
            if (eval("main", script) == json("refused")) continue;
            EXPECT_TRUE(testsupport::eventually([&] { return recorded("decide ", since).size() > decided; })) << script;
        }
        EXPECT_EQ(eval("main", "window.__marker + ' at ' + location.href"),
                  json("still here at lexora-app://localhost/"));
        // navigating within the origin is allowed; by the time it has loaded, a load of any earlier
        // navigation would have started before it
        eval("main", "location.href = 'lexora-app://localhost/index.html?again=1'; 'ok'");
        EXPECT_EQ(poll("main", "location.search === '?again=1' && document.readyState === 'complete' ? 'reloaded' : null"),
                  json("reloaded"));
        EXPECT_EQ(recorded("start ", since).size(), 1u) << "a denied navigation was loaded";
        EXPECT_EQ(recorded("commit ", since), std::vector<std::string>{"commit lexora-app://localhost/index.html?again=1"});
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

// A small window that starts real X drags, as a file manager does: it offers either a file list or
// plain text, and notes what each drag met (see `seen`).
struct DragSource {
    GtkWidget* window = nullptr;
    std::vector<std::string> uris;  // empty: the drag offers text only
    // In order, since the last `forget`: "begun"; "status ACTION" each time the window under the
    // pointer answers with another action ("copy", or "none" when it refuses the drag), the source's
    // only sign that a drop there would be taken (GTK cancels a release before any window said
    // "copy"); "data asked" each time a window asks for the data; last "ended: taken" once the
    // window has finished the drop and says it took the data, or "ended: not taken (REASON)":
    // "refused" when it finished the drop without taking it, else GTK's reason ("no-target", ...).
    std::mutex mutex;
    std::vector<std::string> seen;
    std::string failure;  // GTK's reason for the drag in progress, if it failed (the event loop's)

    void note(const std::string& line) {
        std::lock_guard lock(mutex);
        seen.push_back(line);
    }
    void forget() {
        std::lock_guard lock(mutex);
        seen.clear();
    }
    // The last line noted that begins with one of `prefixes`, or "".
    std::string last(std::initializer_list<const char*> prefixes) {
        std::lock_guard lock(mutex);
        for (auto line = seen.rbegin(); line != seen.rend(); ++line)
            for (const char* prefix : prefixes)
                if (line->rfind(prefix, 0) == 0) return *line;
        return "";
    }
    std::string said() {
        std::lock_guard lock(mutex);
        std::string all;
        for (auto& line : seen) all += (all.empty() ? "" : " | ") + line;
        return "the drag source saw: " + all;
    }
};

// GTK's name of an enumeration's value or of a set of flags ("no-target", "copy"), or `none`.
std::string nick(GType type, int value, const char* none) {
    std::string out;
    if (G_TYPE_IS_FLAGS(type)) {
        auto* flags = static_cast<GFlagsClass*>(g_type_class_ref(type));
        for (guint i = 0; i < flags->n_values; ++i)
            if (value & flags->values[i].value) out += (out.empty() ? "" : " ") + std::string(flags->values[i].value_nick);
        g_type_class_unref(flags);
    } else {
        auto* enums = static_cast<GEnumClass*>(g_type_class_ref(type));
        if (GEnumValue* v = g_enum_get_value(enums, value)) out = v->value_nick;
        g_type_class_unref(enums);
    }
    return out.empty() ? none : out;
}

void open_drag_source(DragSource& source, int x, int y) {
    source.window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(source.window), "Drag source");
    gtk_window_set_default_size(GTK_WINDOW(source.window), 120, 120);
    gtk_window_move(GTK_WINDOW(source.window), x, y);
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(source.window), box);
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, nullptr, 0, GDK_ACTION_COPY);
    g_signal_connect(box, "drag-begin", G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gpointer data) {
                         auto* self = static_cast<DragSource*>(data);
                         self->failure.clear();
                         g_signal_connect(context, "action-changed", G_CALLBACK(+[](GdkDragContext*, GdkDragAction action, gpointer data) {
                                              static_cast<DragSource*>(data)->note("status " + nick(GDK_TYPE_DRAG_ACTION, action, "none"));
                                          }), data);
                         self->note("begun");
                     }), &source);
    g_signal_connect(box, "drag-failed", G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkDragResult result, gpointer data) -> gboolean {
                         static_cast<DragSource*>(data)->failure = nick(GTK_TYPE_DRAG_RESULT, result, "?");
                         return FALSE;
                     }), &source);
    g_signal_connect(box, "drag-end", G_CALLBACK(+[](GtkWidget*, GdkDragContext* context, gpointer data) {
                         auto* self = static_cast<DragSource*>(data);
                         // a drop the window finished but refused is no failure to GTK: the window's answer says so
                         if (self->failure.empty() && !gdk_drag_drop_succeeded(context)) self->failure = "refused";
                         self->note(self->failure.empty() ? "ended: taken" : "ended: not taken (" + self->failure + ")");
                     }), &source);
    g_signal_connect(box, "drag-data-get",
                     G_CALLBACK(+[](GtkWidget*, GdkDragContext*, GtkSelectionData* selection, guint, guint, gpointer data) {
                         auto* self = static_cast<DragSource*>(data);
                         self->note("data asked");
                         if (self->uris.empty()) {
                             gtk_selection_data_set_text(selection, "plain words", -1);
                             return;
                         }
                         std::vector<gchar*> list;
                         for (auto& u : self->uris) list.push_back(const_cast<gchar*>(u.c_str()));
                         list.push_back(nullptr);
                         gtk_selection_data_set_uris(selection, list.data());
                     }),
                     &source);
    gtk_widget_show_all(source.window);
}

// Offers the source's current kind of data (called on the event loop before each drag).
void offer(DragSource& source) {
    GtkWidget* box = gtk_bin_get_child(GTK_BIN(source.window));
    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    if (source.uris.empty()) gtk_target_list_add_text_targets(targets, 0);
    else gtk_target_list_add_uri_targets(targets, 0);
    gtk_drag_source_set_target_list(box, targets);
    gtk_target_list_unref(targets);
}

void xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), "xdotool");
    testsupport::run_process(args);
}

TEST_F(DesktopPage, FileDragsAreTakenFromThePageAndReportedAsEnterLeaveAndDrop) {
    if (testsupport::run_process({"which", "xdotool"}).out.empty()) GTEST_SKIP() << "xdotool is not installed";
    shell::on_desktop_window(*frontend_, [this](const std::string& label, void*, void* view) {
        shell::take_file_drops(view, [this, label](const std::string& event, const json& payload) {
            app->emit_to(label, event, payload);
        });
    });
    auto options = window("main", true);
    options.position = std::make_pair(0, 0);
    app->create_window(options);
    DragSource source;
    app->run_on_main([&] { open_drag_source(source, 700, 0); });

    // Presses on the source, moves until the drag has begun, then over the page.
    auto start_drag = [&](const std::vector<std::string>& uris) {
        std::promise<void> offered;
        app->run_on_main([&] {
            source.uris = uris;
            offer(source);
            offered.set_value();
        });
        offered.get_future().wait();
        source.forget();
        xdotool({"mousemove", "--sync", "760", "60"});
        xdotool({"mousedown", "1"});
        int step = 0;
        EXPECT_TRUE(testsupport::eventually([&] {
            ++step;
            xdotool({"mousemove", std::to_string(760 + 20 * (step % 2 ? 1 : -1)), std::to_string(60 + step % 5)});
            return source.last({"begun"}) != "";
        }));
        xdotool({"mousemove", "600", "200"});
        xdotool({"mousemove", "300", "200"});
    };
    // Lets go as a person does, once the window under the pointer has answered that it takes the
    // drag (GTK's source cancels a release that comes before that answer), and waits for the end.
    auto release = [&](const std::string& what) {
        auto answer = [&] { return source.last({"status", "ended"}); };
        EXPECT_TRUE(testsupport::eventually([&] { return answer() == "status copy" || answer().rfind("ended", 0) == 0; }))
            << what << "; " << source.said();
        EXPECT_EQ(answer(), "status copy") << what << ": the drag ended before the window took it; " << source.said();
        xdotool({"mouseup", "1"});
        EXPECT_TRUE(testsupport::eventually([&] { return source.last({"ended"}) != ""; })) << what << "; " << source.said();
        EXPECT_EQ(source.last({"ended"}), "ended: taken") << what << ": the drop was not taken; " << source.said();
    };
    auto shell_events = [&] {
        return *eval("main", "__T.events.filter(e => e.event.startsWith('window://drag-'))");
    };
    auto poll_shell_events = [&](std::size_t count) {
        EXPECT_TRUE(testsupport::eventually([&] { return shell_events().size() >= count; }))
            << shell_events().dump();
        return shell_events();
    };

    drive([&] {
        wait_loaded("main");
        ASSERT_EQ(eval("main", kRecorder), json("ready"));
        eval("main", R"JS(
          __T.page = [];
          for (const type of ["dragenter", "drop"])
            document.addEventListener(type, e => { __T.page.push(type); e.preventDefault(); });
          document.addEventListener("dragover", e => e.preventDefault());
          "listening")JS");
        ASSERT_EQ(testsupport::run_process({"xdotool", "search", "--sync", "--onlyvisible", "--name", "^Drag source$"})
                      .status, 0);

        // files: enter over the page, leave to the desktop, come back, drop
        std::vector<std::string> paths = {"/tmp/hearing one.wav", "/tmp/folder/zwei.mp4"};
        start_drag({"file:///tmp/hearing%20one.wav", "file:///tmp/folder/zwei.mp4"});
        json events = poll_shell_events(1);
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0]["event"], "window://drag-enter");
        EXPECT_EQ(events[0]["payload"]["paths"], json(paths));
        xdotool({"mousemove", "1000", "600"});
        events = poll_shell_events(2);
        EXPECT_EQ(events[1], (json{{"event", "window://drag-leave"}, {"payload", nullptr}}));
        xdotool({"mousemove", "320", "210"});
        events = poll_shell_events(3);
        EXPECT_EQ(events[2]["event"], "window://drag-enter");
        xdotool({"mousemove", "300", "200"});
        release("files");
        events = poll_shell_events(4);
        ASSERT_EQ(events.size(), 4u) << events.dump();
        EXPECT_EQ(events[3]["event"], "window://drag-drop");
        EXPECT_EQ(events[3]["payload"]["paths"], json(paths));
        json at = events[3]["payload"]["position"];
        EXPECT_TRUE(at["x"].get<int>() >= 0 && at["x"].get<int>() < 640 && at["y"].get<int>() >= 0 &&
                    at["y"].get<int>() < 480)
            << at.dump();
        // the page saw none of it
        EXPECT_EQ(*eval("main", "__T.page"), json::array());

        // text and web links are the page's own: its drag events fire and the shell says nothing
        struct Case {
            const char* what;
            std::vector<std::string> uris;  // empty: text
        } cases[] = {{"text", {}}, {"a web link", {"https://example.invalid/hearing"}}};
        for (auto& c : cases) {
            eval("main", "__T.page = []; 'reset'");
            start_drag(c.uris);
            int step = 0;
            EXPECT_TRUE(testsupport::eventually([&] {
                xdotool({"mousemove", std::to_string(300 + 10 * (++step % 2)), "200"});
                return eval("main", "__T.page.includes('dragenter')") == json(true);
            })) << c.what;
            release(c.what);
            EXPECT_EQ(poll("main", "__T.page.includes('drop') || null"), json(true)) << c.what;
            EXPECT_EQ(shell_events().size(), 4u) << c.what;
        }
        std::promise<void> closed;
        app->run_on_main([&] {
            gtk_widget_destroy(source.window);
            closed.set_value();
        });
        closed.get_future().wait();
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


// ---- media: the player, the success sound and the media server ----

// The page's media server as it announces itself: {"origin": "http://127.0.0.1:PORT", "token": T}.
struct MediaServerSeen {
    std::string origin, token;
    int port = 0;
};

// True when `pid` is this test process or runs below it (a web or media process of its pages).
bool runs_below_this_test(pid_t pid) {
    for (int hops = 0; pid > 1 && hops < 64; ++hops) {
        if (pid == ::getpid()) return true;
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        std::getline(stat, line);
        std::size_t close = line.rfind(')');
        if (close == std::string::npos) return false;
        std::istringstream rest(line.substr(close + 2));
        char state;
        rest >> state >> pid;
    }
    return false;
}

// The playback streams of the sound server that processes of this test opened.
int streams_of_this_test() {
    auto listed = testsupport::run_process({"pactl", "list", "sink-inputs"});
    int count = 0;
    std::istringstream lines(listed.out);
    for (std::string line; std::getline(lines, line);) {
        auto at = line.find("application.process.id = \"");
        if (at == std::string::npos) continue;
        pid_t pid = std::atoi(line.c_str() + at + 26);
        if (runs_below_this_test(pid)) ++count;
    }
    return count;
}

// Watches one media element of the page as `window.__media`: its events in order, what play()
// answered, the time its last "timeupdate" reported (`reached`), and the first reason its playing
// went wrong, which `__failure()` reports: a media error, a refused play(), an "ended" or a time
// at the end (a player that takes a cut answer for the file's end jumps there). A test that plays
// to the end sets `__media.toEnd` first: the end is then no failure and `endedAt` keeps the time
// at which "ended" fired. One that expects the format to be refused sets `__media.refusalExpected`:
// a media error is then no failure. An element other than audio ("video") is shown in the page.
// The page brings a stuck element back as the transcript player does (ui/src/transcript/
// stallWatch.ts and seekEnd.ts): the engine at times stops after a seek, "playing" with the data
// to play on, or never ends a seek, paused or not, with no data coming, until it is sought again.
// Each nudge is kept in `nudges` and in the events, so a test shows how often it was needed.
const char* kWatchAudio = R"JS(
window.__mediaError = error => error ? "media error " + error.code + " (" +
  ["", "aborted", "network", "decode", "source not supported"][error.code] + ") " + error.message : "media error";
window.__watch = (src, loop, kind) => {
  const audio = document.createElement(kind || "audio");
  const watched = {audio, events: [], failure: null, play: null, asks: 0, reached: 0, toEnd: false, endedAt: null,
                   refusalExpected: false, nudges: 0, stallTimer: 0};
  const fail = why => { watched.failure = watched.failure || why; };
  const at = () => audio.currentTime + " s of " + audio.duration + " s";
  for (const name of ["loadedmetadata", "playing", "pause", "seeked", "waiting", "stalled"]) audio.addEventListener(name, () => watched.events.push(name));
  audio.addEventListener("error", () => { if (!watched.refusalExpected) fail(__mediaError(audio.error)); });
  audio.addEventListener("ended", () => {
    if (!watched.toEnd) return fail("ended at " + at());
    watched.events.push("ended");
    watched.endedAt = audio.currentTime;
  });
  audio.addEventListener("timeupdate", () => {
    if (audio.seeking) return;
    if (!audio.loop && !watched.toEnd && audio.currentTime >= audio.duration - 0.5) fail("the time reached the end: " + at());
    else watched.reached = audio.currentTime;
  });
  let stall = null, stuck = null, lastData = 0;
  audio.addEventListener("progress", () => { lastData = performance.now(); });
  watched.stallTimer = setInterval(() => {
    const now = performance.now();
    if (audio.seeking) {
      // a seek that does not end, with no data coming: asked again a millisecond past, a moment before, then at its time
      if (stall) stall = {...stall, since: now};
      stuck = stuck || {target: audio.currentTime, since: now, tries: 0};
      if (now - stuck.since < 5000 || now - lastData < 3000 || stuck.tries >= 3) return;
      audio.currentTime = [stuck.target + 0.001, Math.max(0, stuck.target - 0.5), stuck.target][stuck.tries];
      stuck = {...stuck, since: now, tries: stuck.tries + 1};
      watched.nudges++;
      watched.events.push("sought again at " + audio.currentTime);
      return;
    }
    stuck = null;
    if (audio.paused || audio.ended) { stall = null; return; }
    const time = audio.currentTime;
    if (!stall || Math.abs(time - stall.time) > 0.002) { stall = {time, since: now, wait: 1500, turn: 0}; return; }
    // (waiting for data is no stall)
    if (audio.readyState < 3) { stall = {...stall, since: now}; return; }
    if (now - stall.since < stall.wait) return;
    audio.currentTime = stall.turn % 2 === 0 ? stall.time + 0.001 : stall.time;
    stall = {...stall, since: now, wait: Math.min(stall.wait * 2, 12000), turn: stall.turn + 1};
    watched.nudges++;
    watched.events.push("nudged at " + time);
  }, 250);
  audio.preload = "auto";
  audio.loop = loop;
  audio.src = src;
  if (kind && kind !== "audio") document.body.appendChild(audio);
  if (window.__media) { clearInterval(window.__media.stallTimer); const old = window.__media.audio; old.pause(); old.removeAttribute("src"); old.load(); old.remove(); }
  window.__media = watched;
  return audio.src;
};
// A refusal of a play() that no later pause or play has overtaken is a failure.
window.__play = () => {
  const ask = ++__media.asks;
  __media.play = "asked";
  __media.audio.play().then(() => { if (ask === __media.asks) __media.play = "playing"; },
                            e => { if (ask === __media.asks) { __media.play = String(e); __media.failure = __media.failure || "play() was refused: " + e; } });
};
window.__pause = () => { ++__media.asks; __media.play = null; __media.audio.pause(); };
window.__state = () => {
  const a = __media.audio, ranges = r => [...Array(r.length).keys()].map(i => [r.start(i), r.end(i)]);
  return {currentTime: a.currentTime, duration: a.duration, paused: a.paused, seeking: a.seeking, readyState: a.readyState,
          networkState: a.networkState, buffered: ranges(a.buffered), events: __media.events, play: __media.play,
          nudges: __media.nudges};
};
window.__failure = () => {
  if (!window.__media) return null;
  const audio = __media.audio;
  return __media.failure || (audio.error && !__media.refusalExpected && __mediaError(audio.error));
};
"ready")JS";

// What a hang guard's failure says of the watched media.
const char* kMediaState = "window.__media ? __state() : 'no media watched'";

// How long the time of a media that should play may stand while the sound server reads on.
constexpr double kStandingSeconds = 10;

class DesktopMedia : public DesktopPage {
protected:
    // Installs kWatchAudio in the main window; from then on every poll also looks at the media,
    // and the session's speakers are listened to, whose samples time a wait for the media to play.
    json watch_media() {
        watching_ = true;
        speakers_ = std::make_unique<testsupport::SpeakersClock>(dir.path);
        return eval("main", kWatchAudio).value_or(json());
    }

    // Polls like DesktopPage::poll, except that a wait that cannot end well ends at once, failing
    // the test with its reason and yielding {"failed": reason}: the script threw (as it does in a
    // page being reloaded after its web process ended) and, once the page watches its media, the
    // watch is gone (the page was reloaded), or kWatchAudio's `__failure()` names a reason. While
    // the media should move on (`moving`: play, or land a seek), so does a time that stands still
    // through kStandingSeconds of the sound server's samples.
    json poll(const std::string& label, const std::string& expression, bool moving = false) {
        const std::string media_failure =
            watching_ ? "if (typeof window.__failure !== 'function') return {failed: 'the page was reloaded: its media watch is gone'};"
                        "const failure = __failure(); if (failure) return {failed: failure};"
                      : "";
        const std::string script = "(() => { " + media_failure + " const value = (" + expression +
                                   "); return {value: value === undefined ? null : value,"
                                   " time: window.__media ? __media.audio.currentTime : null}; })()";
        json last;
        std::string failed;
        std::optional<json> time_seen;
        double clock_at_change = 0;
        testsupport::eventually([&] {
            Evaluated v = evaluate(label, script);
            if (!v.value) failed = "the script threw: " + v.error;
            else if (v.value->contains("failed")) failed = (*v.value)["failed"].get<std::string>();
            else last = (*v.value)["value"];
            if (!failed.empty() || !last.is_null() || !moving || !speakers_) return !failed.empty() || !last.is_null();
            const double clock = speakers_->seconds();
            if (time_seen != (*v.value)["time"]) {
                time_seen = (*v.value)["time"];
                clock_at_change = clock;
            } else if (clock - clock_at_change >= kStandingSeconds) {
                failed = "the time stood at " + time_seen->dump() + " s through " + std::to_string(clock - clock_at_change) +
                         " s of the sound server's clock; the media: " + eval(label, kMediaState).value_or(json()).dump();
            }
            return !failed.empty();
        });
        if (!failed.empty()) {
            ADD_FAILURE() << "waiting for " << expression << ": " << failed;
            return json{{"failed", failed}};
        }
        if (last.is_null())
            ADD_FAILURE() << "waiting for " << expression << ": still not there after the hang guard"
                          << (watching_ ? ", the media: " + eval(label, kMediaState).value_or(json()).dump() : "");
        return last;
    }

    // Plays the watched media until its time has reached `seconds`.
    void play_until(double seconds) {
        eval("main", "__play(); 'asked'");
        EXPECT_EQ(poll("main", "__media.reached >= " + std::to_string(seconds) + " ? 'reached' : null", true), json("reached"))
            << "playing on to " << seconds << " s";
    }

    // Plays the watched media to its end; the time at which "ended" fired (-1 when it did not).
    double play_to_end() {
        eval("main", "__media.toEnd = true; __media.endedAt = null; __play(); 'asked'");
        json ended = poll("main", "__media.endedAt", true);
        EXPECT_TRUE(ended.is_number()) << "playing to the end: " << ended;
        return ended.is_number() ? ended.get<double>() : -1;
    }

    // Pauses, seeks to `seconds` and waits for the seek to land; where it landed (-1 when it did not).
    double seek_to(double seconds) {
        eval("main", "__pause(); __media.events = []; __media.audio.currentTime = " + std::to_string(seconds) + "; 'seeking'");
        json landed = poll("main", "__media.events.includes('seeked') ? __media.audio.currentTime : null", true);
        EXPECT_TRUE(landed.is_number()) << "seeking to " << seconds << " s: " << landed;
        return landed.is_number() ? landed.get<double>() : -1;
    }

    // The watched media's duration once it is known.
    double duration() {
        json d = poll("main", "isFinite(__media.audio.duration) ? __media.audio.duration : null");
        EXPECT_TRUE(d.is_number()) << d;
        return d.is_number() ? d.get<double>() : -1;
    }

    MediaServerSeen media_server() {
        json seen = poll("main", "window.__LEXORA_MEDIA__ || 'none'");
        if (!seen.is_object()) return {};
        MediaServerSeen out{seen.value("origin", ""), seen.value("token", "")};
        std::string prefix = "http://127.0.0.1:";
        if (out.origin.rfind(prefix, 0) == 0) out.port = std::atoi(out.origin.c_str() + prefix.size());
        return out;
    }

    // The embedded success sound's path on the page ("/assets/success-<hash>.mp3").
    static std::string success_sound() {
        std::size_t count = 0;
        const shell::Asset* assets = shell::embedded_assets(count);
        for (std::size_t i = 0; i < count; ++i) {
            std::string key(assets[i].key);
            if (key.rfind("assets/success", 0) == 0 && key.size() > 4 && key.substr(key.size() - 4) == ".mp3") return "/" + key;
        }
        return "";
    }

    // Makes `file` with ffmpeg from `args` (its inputs and codecs); ffmpeg's complaint when it fails.
    static std::string make_media(const std::filesystem::path& file, std::vector<std::string> args) {
        std::filesystem::create_directories(file.parent_path());
        args.insert(args.begin(), {"ffmpeg", "-hide_banner", "-loglevel", "error", "-y"});
        args.push_back(file.string());
        auto made = testsupport::run_process(args);
        return made.status == 0 ? "" : made.err;
    }

    // The address the page's own bridge names for a local file, as the player takes it.
    std::string media_src(const std::filesystem::path& file) {
        return eval("main", "window.__LEXORA_BRIDGE__.convertFileSrc(" + json(file.string()).dump() + ")").value_or(json("")).get<std::string>();
    }

private:
    bool watching_ = false;
    std::unique_ptr<testsupport::SpeakersClock> speakers_;
};

TEST_F(DesktopMedia, TheRecordingPlaysSeeksAndShowsItsDuration) {
    shell::services::install_asset_routes(*app);
    std::filesystem::path file = dir.path / "recordings" / "hearing #1 ñ.wav";
    std::filesystem::create_directories(file.parent_path());
    auto made = testsupport::run_process({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                          "sine=frequency=440:sample_rate=16000:duration=8", "-ac", "1", "-c:a",
                                          "pcm_s16le", file.string()});
    ASSERT_EQ(made.status, 0) << made.err;
    const double length = testsupport::media_seconds(file);
    app->create_window(window("main", true));
    drive([&] {
        wait_loaded("main");
        ASSERT_EQ(watch_media(), json("ready"));
        // the address the page's own bridge names for the file, as the player takes it
        json src = *eval("main", "__watch(window.__LEXORA_BRIDGE__.convertFileSrc(" + json(file.string()).dump() + "), false)");
        EXPECT_EQ(src.get<std::string>().rfind(media_server().origin + "/asset/", 0), 0u) << src;

        json duration = poll("main", "(isFinite(__media.audio.duration) ? __media.audio.duration : null)");
        ASSERT_TRUE(duration.is_number()) << duration;
        EXPECT_NEAR(duration.get<double>(), length, 0.05);

        // Play advances the time: the media clock passes one second only by playing
        eval("main", "__play(); 'asked'");
        EXPECT_EQ(poll("main", "(__media.audio.currentTime >= 1 ? 'advanced' : null)"), json("advanced"));
        EXPECT_EQ(*eval("main", "__media.play"), json("playing"));

        // a seek lands where it was asked, and playing goes on from there
        eval("main", "__pause(); __media.events = []; __media.audio.currentTime = 6; 'seeking'");
        EXPECT_EQ(poll("main", "(__media.events.includes('seeked') ? 'seeked' : null)"), json("seeked"));
        EXPECT_NEAR(eval("main", "__media.audio.currentTime")->get<double>(), 6.0, 0.05);
        eval("main", "__play(); 'asked'");
        EXPECT_EQ(poll("main", "(__media.audio.currentTime >= 6.5 ? 'advanced' : null)"), json("advanced"));
        eval("main", "__pause(); 'paused'");
    });
}

// Files whose byte rate crosses any cap on one range answer within seconds of playing: the player
// reads on to the file's end, from the start and after seeks, and never takes an answer's end for
// the file's (which jumps the time to the end and ends the media).
TEST_F(DesktopMedia, AWideRecordingPlaysOnPastItsFirstMinutesAndAfterASeek) {
    shell::services::install_asset_routes(*app);
    // 3 minutes of 96 kHz 24-bit stereo: 576 kB a second, ~100 MB
    std::filesystem::path file = dir.path / "recordings" / "wide hearing.wav";
    ASSERT_EQ(make_media(file, {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=96000:duration=180", "-ac", "2", "-c:a",
                                "pcm_s24le"}),
              "");
    app->create_window(window("main", true));
    drive([&] {
        wait_loaded("main");
        ASSERT_EQ(watch_media(), json("ready"));
        eval("main", "__watch(" + json(media_src(file)).dump() + ", false); __media.audio.defaultPlaybackRate = __media.audio.playbackRate = 2; 'watching'");
        EXPECT_NEAR(duration(), 180, 0.05);
        play_until(20);
        EXPECT_NEAR(seek_to(120), 120, 0.05);
        play_until(135);
        eval("main", "__pause(); 'paused'");
    });
}

TEST_F(DesktopMedia, ATwoHourMp3PlaysOnFromASeekNearItsEnd) {
    shell::services::install_asset_routes(*app);
    // A minute of a 32 kbit/s tone repeated to two hours (~29 MB) without encoding two hours.
    std::filesystem::path minute = dir.path / "minute.mp3", file = dir.path / "recordings" / "two hours.mp3";
    ASSERT_EQ(make_media(minute, {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=22050:duration=60", "-ac", "1", "-c:a",
                                  "libmp3lame", "-b:a", "32k"}),
              "");
    ASSERT_EQ(make_media(file, {"-stream_loop", "119", "-i", minute.string(), "-c", "copy"}), "");
    const double length = testsupport::media_seconds(file);
    app->create_window(window("main", true));
    drive([&] {
        wait_loaded("main");
        ASSERT_EQ(watch_media(), json("ready"));
        eval("main", "__watch(" + json(media_src(file)).dump() + ", false); __media.audio.defaultPlaybackRate = __media.audio.playbackRate = 2; 'watching'");
        EXPECT_NEAR(duration(), length, 1);
        play_until(2);
        const double target = 0.9 * length;
        EXPECT_NEAR(seek_to(target), target, 2);
        play_until(target + 5);
        eval("main", "__pause(); 'paused'");
    });
}

// The failures that `body` reports (from any thread), kept from the test's own result.
std::vector<std::string> failures_in(const std::function<void()>& body) {
    ::testing::TestPartResultArray results;
    {
        ::testing::ScopedFakeTestPartResultReporter reporter(::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS,
                                                             &results);
        body();
    }
    std::vector<std::string> out;
    for (int i = 0; i < results.size(); ++i) out.push_back(results.GetTestPartResult(i).message());
    return out;
}

TEST_F(DesktopMedia, AWaitThatCannotEndWellSaysWhyAtOnce) {
    shell::services::install_asset_routes(*app);
    std::filesystem::path recording = dir.path / "tone.wav", not_media = dir.path / "notes.wav";
    ASSERT_EQ(make_media(recording, {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=16000:duration=8", "-c:a", "pcm_s16le"}), "");
    std::ofstream(not_media) << "plain words, not a recording";
    app->create_window(window("main", true));
    drive([&] {
        wait_loaded("main");
        ASSERT_EQ(watch_media(), json("ready"));
        const std::string good = json(media_src(recording)).dump(), bad = json(media_src(not_media)).dump();
        // Each poll waits for what never comes; it must end on the reason, not on the hang guard.
        struct Case {
            std::string what, script, expression, reason;
            bool moving = false;  // a wait for the media to play on
        } cases[] = {
            {"a media error", "__watch(" + bad + ", false)", "__media.reached > 1 || null", "media error 4"},
            {"a refused play()",
             "__watch(" + good + ", false); __media.audio.play = () => Promise.reject(new DOMException('not now', 'NotAllowedError'));"
             "__play()",
             "__media.reached > 1 || null", "play() was refused: NotAllowedError: not now"},
            {"a script that throws", "__watch(" + good + ", false)", "__media.reached > no_such_name || null", "the script threw"},
            {"a media played to its end", "__watch(" + good + ", false); __media.audio.currentTime = 6; __play()",
             "__media.reached > 60 || null", "the time reached the end", true},
            // the sound plays on at the sound server while the element's time stands still
            {"a time that stands while playing",
             "__watch(" + good + ", true); Object.defineProperty(__media.audio, 'currentTime', {get: () => 0.25, set: () => {}});"
             "__play()",
             "__media.reached > 1 || null", "the time stood at 0.25 s through 10", true},
            {"a reloaded page", "location.reload()", "__media.reached > 1 || null", "the page was reloaded"},
        };
        for (auto& c : cases) {
            eval("main", c.script + "; 'done'");
            // (the reload has happened once the page's watch is gone and the new page is complete)
            if (c.what == "a reloaded page")
                DesktopPage::poll("main", "!window.__failure && document.readyState === 'complete' || null");
            json result;
            std::vector<std::string> failures = failures_in([&] { result = poll("main", c.expression, c.moving); });
            ASSERT_EQ(failures.size(), 1u) << c.what;
            EXPECT_NE(failures[0].find(c.reason), std::string::npos) << c.what << ": " << failures[0];
            EXPECT_NE((result.is_object() ? result.value("failed", "") : "").find(c.reason), std::string::npos) << c.what << ": " << result;
        }
    });
}

TEST_F(DesktopMedia, TheSuccessSoundPlaysAtTheSoundServer) {
    const std::string sound = success_sound();
    ASSERT_FALSE(sound.empty()) << "no embedded success sound";
    app->create_window(window("main", true));
    drive([&] {
        wait_loaded("main");
        ASSERT_EQ(watch_media(), json("ready"));
        // (an earlier test's web process in this process may still be on its way out)
        ASSERT_TRUE(testsupport::eventually([] { return streams_of_this_test() == 0; }));
        // looped, so its stream stays open until it is looked for
        json src = *eval("main", "__watch(window.__LEXORA_BRIDGE__.embeddedMediaSrc(" + json(sound).dump() + "), true)");
        EXPECT_EQ(src.get<std::string>().rfind(media_server().origin + sound + "?token=", 0), 0u) << src;
        eval("main", "__play(); 'asked'");
        ASSERT_EQ(poll("main", "(__media.play === 'playing' && __media.audio.currentTime > 0 ? 'playing' : null)"),
                  json("playing"));
        EXPECT_TRUE(testsupport::eventually([] { return streams_of_this_test() > 0; })) << "no playback stream opened";
        eval("main", "__pause(); 'paused'");
    });
}

TEST_F(DesktopMedia, TheMediaServerAnswersOnlyTheApplicationsPagesWithItsToken) {
    shell::services::install_asset_routes(*app);
    std::filesystem::path file = dir.path / "clip.wav";
    const std::string bytes = "RIFF....WAVE and forty more bytes of a recording";
    std::ofstream(file, std::ios::binary) << bytes;
    const std::string size = std::to_string(bytes.size());
    // A recording past the app scheme's cap: the media server answers each range whole.
    std::filesystem::path long_file = dir.path / "long hearing.wav";
    std::string long_bytes(5 * shell::services::kMaxRangeBytes / 4 + 17, '\0');
    for (std::size_t i = 0; i < long_bytes.size(); ++i) long_bytes[i] = static_cast<char>(i % 251);
    std::ofstream(long_file, std::ios::binary) << long_bytes;
    const std::uint64_t from = 1000, to = long_bytes.size() - 3;
    const std::string sound = success_sound();
    std::string script;  // an embedded file that is not media
    std::size_t count = 0;
    const shell::Asset* assets = shell::embedded_assets(count);
    for (std::size_t i = 0; i < count; ++i)
        if (assets[i].mime_type == "text/javascript") script = "/" + std::string(assets[i].key);
    ASSERT_FALSE(script.empty());
    app->create_window(window("main", false));
    drive([&] {
        wait_loaded("main");
        MediaServerSeen media = media_server();
        ASSERT_GT(media.port, 0) << media.origin;
        ASSERT_EQ(media.token.size(), 32u);
        const std::string host = "127.0.0.1:" + std::to_string(media.port);
        const std::string asset = "/asset/" + lexora::percent_encode(file.string());
        const std::string long_asset = "/asset/" + lexora::percent_encode(long_file.string()) + "?token=" + media.token;
        std::string wrong = media.token;
        wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
        struct Case {
            std::string name, method, target, host, extra;
            int status;
            std::string type, content_range;
            std::string body = "";  // of a GET that is answered
        } cases[] = {
            {"the file", "GET", asset + "?token=" + media.token, host, "", 200, "audio/wav", "", bytes},
            {"an open-ended range", "GET", asset + "?token=" + media.token, host, "Range: bytes=10-\r\n", 206, "audio/wav",
             "bytes 10-" + std::to_string(bytes.size() - 1) + "/" + size, bytes.substr(10)},
            {"an open-ended range of a long file", "GET", long_asset, host, "Range: bytes=" + std::to_string(from) + "-\r\n", 206,
             "audio/wav", "bytes " + std::to_string(from) + "-" + std::to_string(long_bytes.size() - 1) + "/" +
             std::to_string(long_bytes.size()), long_bytes.substr(from)},
            {"a closed range of a long file", "GET", long_asset, host,
             "Range: bytes=" + std::to_string(from) + "-" + std::to_string(to) + "\r\n", 206, "audio/wav",
             "bytes " + std::to_string(from) + "-" + std::to_string(to) + "/" + std::to_string(long_bytes.size()),
             long_bytes.substr(from, to - from + 1)},
            {"the token as a bearer", "HEAD", asset, host, "Authorization: Bearer " + media.token + "\r\n", 200, "audio/wav", ""},
            {"the application's page", "GET", asset + "?token=" + media.token, host, "Origin: lexora-app://localhost\r\n", 200,
             "audio/wav", "", bytes},
            {"the success sound", "GET", sound + "?token=" + media.token, host, "", 200, "audio/mpeg", ""},
            {"no token", "GET", asset, host, "", 401, "", ""},
            {"a wrong token", "GET", asset + "?token=" + wrong, host, "", 401, "", ""},
            {"another host name", "GET", asset + "?token=" + media.token, "localhost:" + std::to_string(media.port), "", 403, "", ""},
            {"a rebound name", "GET", asset + "?token=" + media.token, "attacker.example", "", 403, "", ""},
            {"a second host", "GET", asset + "?token=" + media.token, host, "Host: attacker.example\r\n", 400, "", ""},
            {"another origin's page", "GET", asset + "?token=" + media.token, host, "Origin: http://127.0.0.1:1\r\n", 403, "", ""},
            {"a post", "POST", asset + "?token=" + media.token, host, "Content-Length: 0\r\n", 405, "", ""},
            {"an embedded script", "GET", script + "?token=" + media.token, host, "", 404, "", ""},
            {"the interface's page", "GET", "/index.html?token=" + media.token, host, "", 404, "", ""},
        };
        for (auto& c : cases) {
            testsupport::RawConnection connection(media.port);
            ASSERT_TRUE(connection.send(c.method + " " + c.target + " HTTP/1.1\r\nHost: " + c.host + "\r\n" + c.extra +
                                        "Connection: close\r\n\r\n"));
            auto reply = connection.read_reply(testsupport::kHangGuard, c.method == "HEAD");
            ASSERT_TRUE(reply) << c.name;
            EXPECT_EQ(reply->status, c.status) << c.name;
            if (c.status >= 400) continue;
            EXPECT_EQ(reply->header("content-type"), c.type) << c.name;
            EXPECT_EQ(reply->header("content-range"), c.content_range) << c.name;
            EXPECT_EQ(reply->header("accept-ranges"), "bytes") << c.name;
            EXPECT_EQ(reply->header("x-content-type-options"), "nosniff") << c.name;
            EXPECT_EQ(reply->header("content-security-policy"), "sandbox") << c.name;
            if (!c.body.empty()) {
                EXPECT_TRUE(reply->body == c.body) << c.name << ": " << reply->body.size() << " bytes";
            }
        }
    });
}

TEST_F(DesktopMedia, ThePolicyNamesTheMediaServerForMediaOnly) {
    shell::services::install_asset_routes(*app);
    std::filesystem::path file = dir.path / "cover.png";
    std::ofstream(file, std::ios::binary) << "not really a picture";
    app->create_window(window("main", false));
    drive([&] {
        wait_loaded("main");
        MediaServerSeen media = media_server();
        ASSERT_GT(media.port, 0);
        eval("main", R"JS(window.__policy = null;
          fetch("/index.html").then(r => { window.__policy = r.headers.get("content-security-policy"); });
          "started")JS");
        std::string policy = poll("main", "window.__policy");
        EXPECT_EQ(policy, shell::content_security_policy(app->manifest().security, media.origin));
        // the origin is in the media directive and in no other
        std::istringstream directives(policy);
        for (std::string directive; std::getline(directives, directive, ';');) {
            bool names_it = directive.find(media.origin) != std::string::npos;
            EXPECT_EQ(names_it, directive.find("media-src") != std::string::npos) << directive;
        }
        // The page may neither fetch from it nor show a picture from it: the engine reports both.
        std::string address = *eval("main", "window.__LEXORA_BRIDGE__.convertFileSrc(" + json(file.string()).dump() + ")");
        eval("main", "window.__refused = []; document.addEventListener('securitypolicyviolation', e => "
                     "__refused.push([e.effectiveDirective, e.blockedURI.startsWith(" + json(media.origin).dump() + ")]));"
                     "fetch(" + json(address).dump() + ").catch(() => {});"
                     "const picture = new Image(); picture.src = " + json(address).dump() + "; 'started'");
        json refused = poll("main", "window.__refused.length >= 2 ? __refused.sort() : null");
        EXPECT_EQ(refused, json::parse(R"([["connect-src", true], ["img-src", true]])"));
    });
}

TEST(DesktopMediaPolicy, TheMediaOriginIsAddedToMediaSourcesAlone) {
    const std::string origin = "http://127.0.0.1:4200";
    struct Case {
        std::string policy, expected;
    } cases[] = {
        {"default-src 'self'; media-src 'self' blob:; img-src 'self'",
         "default-src 'self'; media-src 'self' blob: http://127.0.0.1:4200; img-src 'self'"},
        {"default-src 'self'; img-src 'self'; media-src 'self'  ", "default-src 'self'; img-src 'self'; media-src 'self' http://127.0.0.1:4200  "},
        // without a media directive the default one governs media, and still does for the rest
        {"default-src 'self' blob:; img-src data:;", "default-src 'self' blob:; img-src data:; media-src 'self' blob: http://127.0.0.1:4200"},
        // a policy that does not restrict media stays as it is
        {"script-src 'self'", "script-src 'self'"},
        // a directive whose name only begins like the media one is another directive
        {"default-src 'none'; media-src-x a", "default-src 'none'; media-src-x a; media-src 'none' http://127.0.0.1:4200"},
    };
    for (auto& c : cases) EXPECT_EQ(shell::content_security_policy(json{{"csp", c.policy}}, origin), c.expected) << c.policy;
    EXPECT_EQ(shell::content_security_policy(json{{"csp", "media-src 'self'"}}), "media-src 'self'");
}

}  // namespace
