// Window control, the close guard, window-state persistence, the clipboard of the browser front
// end, file-drop lists and desktop entries (autostart, scheme handlers), in process.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "shell/desktop_entry.hpp"
#include "shell/page_listeners.hpp"
#include "shell/services/clipboard.hpp"
#include "shell/services/deep_link.hpp"
#include "shell/services/register.hpp"
#include "shell/services/window.hpp"
#include "shell/services/window_state.hpp"
#include "tests/support/process.hpp"
#include "tests/support/test_app.hpp"
#include "tests/unit/service_call.hpp"

using shell::json;
using testsupport::call_service;

namespace {

// Gives the payloads of the delivered events with this name, in the order of delivery, and an
// empty list if there were none.
std::vector<json> events_named(testsupport::TestApp& t, const std::string& name) {
    std::vector<json> out;
    for (auto& m : t.delivered())
        if (m["event"] == name) out.push_back(m["payload"]);
    return out;
}

// A file that can't be opened reads as an empty string, so a missing file shows up in the caller's
// own comparison.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace

TEST(CloseGuard, PageThatListensDecidesOthersCloseAtOnce) {
    testsupport::TestApp t(true);
    shell::WindowOptions prompt;
    prompt.label = "meeting-prompt";
    t.app->create_window(prompt);
    shell::services::register_event_service(*t.app);
    shell::services::register_window_service(*t.app);

    // The guard is set by listening for the event, through the same command a page would use. No
    // separate switch turns it on.
    auto id = call_service(*t.app, "plugin:event|listen", {{"event", shell::services::kCloseRequestedEvent}});
    ASSERT_TRUE(id.ok);
    t.app->request_window_close("main");
    EXPECT_TRUE(t.app->windows().exists("main"));  // held back
    auto asked = events_named(t, shell::services::kCloseRequestedEvent);
    // Must stop the test on failure, because the next line indexes the first payload.
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0]["label"], "main");
    EXPECT_TRUE(t.frontend->quit_codes.empty());

    // the page decides to go on
    ASSERT_TRUE(call_service(*t.app, "plugin:window|close").ok);
    // The page's own close command goes through although its listener is still registered. Were it
    // held back like the request above, the window could not be closed at all.
    EXPECT_FALSE(t.app->windows().exists("main"));
    // Closing the main window ends the application with code 0, and just once, although this test
    // has not yet asked the prompt window to close.
    EXPECT_EQ(t.frontend->quit_codes, std::vector<int>{0});

    // the prompt page does not listen: its window closes without a question
    t.app->request_window_close("meeting-prompt");
    EXPECT_FALSE(t.app->windows().exists("meeting-prompt"));
    // The count is still the one from the first request, so neither the close command nor the
    // prompt's closing asked again.
    EXPECT_EQ(events_named(t, shell::services::kCloseRequestedEvent).size(), 1u);
}

TEST(CloseGuard, UnlistenRemovesTheGuard) {
    testsupport::TestApp t(true);
    shell::services::register_event_service(*t.app);
    shell::services::register_window_service(*t.app);
    auto id = call_service(*t.app, "plugin:event|listen", {{"event", shell::services::kCloseRequestedEvent}});
    // The id that listen returned names the listener to remove. Once it is gone, the request below
    // closes the window at once.
    ASSERT_TRUE(call_service(*t.app, "plugin:event|unlisten", {{"event", shell::services::kCloseRequestedEvent}, {"eventId", id.value}}).ok);
    t.app->request_window_close("main");
    EXPECT_FALSE(t.app->windows().exists("main"));
}

TEST(WindowService, OperationsActOnTheRegistry) {
    testsupport::TestApp t(true);
    shell::services::register_window_service(*t.app);
    // Runs one window command and returns its value, so a call can stand alone as a step or inside
    // a comparison. A refused command is reported with its name, and the test goes on.
    auto ok = [&](const std::string& op, json args = json::object(), const std::string& window = "main") {
        auto r = call_service(*t.app, "plugin:window|" + op, args, window);
        EXPECT_TRUE(r.ok) << op << ": " << r.value;
        return r.value;
    };
    ok("hide");
    EXPECT_EQ(ok("is_visible"), false);
    ok("show");
    ok("set_focus");
    EXPECT_EQ(ok("is_visible"), true);
    EXPECT_EQ(ok("is_focused"), true);
    ok("internal_toggle_maximize");
    EXPECT_EQ(ok("is_maximized"), true);
    ok("internal_toggle_maximize");
    EXPECT_EQ(ok("is_maximized"), false);
    ok("set_theme", {{"value", "dark"}});
    EXPECT_EQ(ok("theme"), "dark");
    // Null takes the chosen theme back, and the next query gives the front end's own, which is
    // light here.
    ok("set_theme", {{"value", nullptr}});
    EXPECT_EQ(ok("theme"), "light");
    // Called directly because a refusal is expected, which the helper would count as a failure.
    EXPECT_FALSE(call_service(*t.app, "plugin:window|set_theme", {{"value", "purple"}}).ok);
    // Minimized is set straight in the registry, so that unminimize has something to undo.
    t.app->update_window("main", [](shell::WindowInfo& w) { w.minimized = true; });
    ok("unminimize");
    EXPECT_EQ(ok("is_minimized"), false);
    // The extra parentheses keep the preprocessor from splitting the macro's arguments at the
    // commas inside the braces.
    EXPECT_EQ(ok("inner_size"), (json{{"width", 800}, {"height", 600}}));
    EXPECT_EQ(ok("available_monitors").size(), 1u);
    EXPECT_EQ(ok("primary_monitor")["size"]["width"], 1920);
    // A point at x 5000 lies outside the single monitor, which is 1920 wide, and the answer is
    // null rather than an error.
    EXPECT_EQ(ok("monitor_from_point", {{"x", 5000}, {"y", 5}}), json());
    EXPECT_EQ(ok("get_all_windows"), json::array({"main"}));
    auto cursor = call_service(*t.app, "plugin:window|cursor_position");
    EXPECT_FALSE(cursor.ok);  // this front end has no pointer
    // A label in the arguments picks the target window instead of the calling one, and the error
    // quotes that label.
    auto missing = call_service(*t.app, "plugin:window|show", {{"label", "nope"}});
    ASSERT_FALSE(missing.ok);
    EXPECT_EQ(missing.value, "window not found: `nope`");
}

TEST(WindowState, RoundTripKeepsVisibilityAndSkipsThePrompt) {
    testsupport::TempDir dir;
    // The application is put together by hand here because its configuration directory must be the
    // temporary one, where the state file is read and written.
    auto f = std::make_unique<testsupport::RecordingFrontend>();
    shell::Manifest m;
    m.identifier = "com.orvanelworks.lexora";
    shell::AppPaths paths;
    paths.config = dir.path;
    shell::App app(m, paths, std::move(f));
    // The service has to be registered before the windows are created, since the saved state is
    // applied while a window is being created.
    shell::services::register_window_state_service(app);
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before create_window needs it.
    std::ofstream(dir.path / ".window-state.json")
        << R"({"main":{"width":900,"height":650,"x":40,"y":60,"maximized":false,"decorated":false,"fullscreen":false,"visible":true},
              "meeting-prompt":{"width":10,"height":10,"x":1,"y":2,"maximized":true}})";

    shell::WindowOptions main;
    main.label = "main";
    // The saved state says visible, but the option given at creation wins. Otherwise a hidden
    // start would show the window.
    main.visible = false;  // started with --hidden
    main.min_width = 800;
    // The saved height of 650 is below this minimum and is raised to 700, while the saved width of
    // 900 is above 800 and stays.
    main.min_height = 700;
    app.create_window(main);
    auto w = *app.windows().get("main");
    EXPECT_FALSE(w.visible);
    EXPECT_EQ(w.width, 900);
    EXPECT_EQ(w.height, 700);  // never below the minimum size
    EXPECT_EQ(w.x, 40);
    EXPECT_EQ(w.y, 60);
    // The saved x and y also have to reach the options as an explicit position, not just the
    // window's current coordinates.
    ASSERT_TRUE(w.options.position.has_value());
    EXPECT_FALSE(w.options.decorations);

    shell::WindowOptions prompt;
    prompt.label = "meeting-prompt";
    prompt.visible = false;
    app.create_window(prompt);
    auto p = *app.windows().get("meeting-prompt");
    // The file holds a maximized state and a position for this label, and neither is applied.
    EXPECT_FALSE(p.maximized);
    EXPECT_FALSE(p.options.position.has_value());

    // Maximizing and the wider size arrive together, as when a window fills the screen. The 1900
    // must not replace the saved 900.
    app.update_window("main", [](shell::WindowInfo& i) { i.maximized = true; i.width = 1900; });
    shell::services::save_window_state(app);
    json saved = json::parse(slurp(dir.path / ".window-state.json"));
    // The entry was in the file before, so saving drops it rather than copying it over.
    EXPECT_FALSE(saved.contains("meeting-prompt"));
    EXPECT_EQ(saved["main"]["maximized"], true);
    EXPECT_EQ(saved["main"]["width"], 900);  // a maximized window keeps the size it returns to
    EXPECT_FALSE(saved["main"].contains("visible"));
}

TEST(Clipboard, BrowserFrontEndKeepsTheTextInMemory) {
    testsupport::TestApp t(true);
    shell::services::register_clipboard_service(*t.app);
    // Before the first write there is no text at all, which is not the same as an empty one.
    EXPECT_FALSE(shell::services::clipboard_text(*t.app).has_value());
    ASSERT_TRUE(call_service(*t.app, "plugin:clipboard-manager|write_text", {{"text", "Sala 3 — acta"}}).ok);
    EXPECT_EQ(shell::services::clipboard_text(*t.app), "Sala 3 — acta");
    EXPECT_FALSE(call_service(*t.app, "plugin:clipboard-manager|write_text", json::object()).ok);
}

TEST(FileDrops, UriListToPaths) {
    // Each line of the list is one entry, ending in a carriage return and a newline. Comments and
    // addresses other than file ones are skipped, and percent escapes are decoded as bytes: %20
    // gives a space, and %C3%A9 gives the two UTF-8 bytes of é.
    struct Case {
        const char* list;
        std::vector<std::string> paths;
    } cases[] = {
        {"file:///home/ana/hearing%201.mp3\r\nfile:///tmp/b.wav\r\n", {"/home/ana/hearing 1.mp3", "/tmp/b.wav"}},
        {"# comment\r\nhttps://example.org/x.mp3\r\nfile:///x\r\n", {"/x"}},
        {"", {}},
        {"file:///caf%C3%A9.ogg", {"/café.ogg"}},
    };
    for (auto& c : cases) EXPECT_EQ(shell::services::file_paths_from_uri_list(c.list), c.paths) << c.list;
}

TEST(DeepLinks, LinksOfTheArguments) {
    std::vector<std::string> argv = {"/usr/bin/lexora", "--hidden", "LEXORA://download/?url=x", "zuvo://a", "lexora:b"};
    EXPECT_EQ(shell::services::deep_links_in(argv, "lexora"), (std::vector<std::string>{"LEXORA://download/?url=x", "lexora:b"}));
    // The first argument is the program's path and is skipped, even when it looks like a link.
    EXPECT_TRUE(shell::services::deep_links_in({"lexora://only-program-path"}, "lexora").empty());
}

TEST(Autostart, EntryInATemporaryXdgTree) {
    testsupport::TempDir dir;
    setenv("XDG_CONFIG_HOME", dir.path.c_str(), 1);
    EXPECT_FALSE(shell::autostart_is_enabled("com.example.app"));
    shell::autostart_enable("com.example.app", "Lexora AI", "/opt/my apps/lexora$1", {"--hidden"});
    auto entry = dir.path / "autostart" / "com.example.app.desktop";
    std::string text = slurp(entry);
    // The program and each argument are quoted separately, so the space in the path doesn't split
    // it. The dollar sign is preceded by two backslashes in the file.
    EXPECT_NE(text.find("Exec=\"/opt/my apps/lexora\\\\$1\" \"--hidden\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find("[Desktop Entry]\nType=Application\n"), std::string::npos);
    EXPECT_TRUE(shell::autostart_is_enabled("com.example.app"));
    // The appended line still belongs to the [Desktop Entry] group. Hidden=true makes the entry
    // count as absent, so the file's existence alone doesn't mean enabled.
    std::ofstream(entry, std::ios::app) << "Hidden=true\n";
    EXPECT_FALSE(shell::autostart_is_enabled("com.example.app"));
    shell::autostart_disable("com.example.app");
    EXPECT_FALSE(std::filesystem::exists(entry));
    // Disabling a second time finds no file and must pass quietly.
    EXPECT_NO_THROW(shell::autostart_disable("com.example.app"));
    unsetenv("XDG_CONFIG_HOME");
}
