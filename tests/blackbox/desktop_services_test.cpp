// The window, window-state, dialog, deep-link, autostart and global-shortcut services of the
// real program, through its browser front end (`lexora --serve`).
#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/process.hpp"

using namespace testsupport;

namespace {

// A file that does not exist reads as an empty string. Callers that poll an entry rely on this,
// since a search in it then finds nothing and the wait goes on.
std::string slurp(const fs::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

// The error is returned as JSON text, so a string keeps its quotes and escapes. Search in it with
// `find`; a prefix or equality check would trip over the opening quote. An answer without an error
// gives "null".
std::string error_of(const json& answer) { return answer.value("error", json()).dump(); }

// Links in the path are resolved, because the desktop entries are expected to name the resolved
// program. A program that has not been built makes this throw.
fs::path program() { return fs::canonical(build_path("lexora")); }

}  // namespace

TEST(ServeWindowService, PagesControlWindowsWithinTheirGrant) {
    ServedApp app;
    EXPECT_EQ(app.call("plugin:window|is_visible"), true);
    app.call("plugin:window|hide");
    EXPECT_EQ(app.call("plugin:window|is_visible"), false);
    app.call("plugin:window|show");
    app.call("plugin:window|set_focus");
    EXPECT_EQ(app.call("plugin:window|is_focused"), true);
    // The operation toggles, so the next expectation holds because the window starts out not
    // maximized.
    app.call("plugin:window|internal_toggle_maximize");
    EXPECT_EQ(app.call("plugin:window|is_maximized"), true);
    app.call("plugin:window|set_theme", {{"value", "dark"}});
    EXPECT_EQ(app.call("plugin:window|theme"), "dark");
    EXPECT_EQ(app.call("plugin:window|title"), "Lexora AI");
    // The window is still maximized here, yet the size is the normal 800 by 700. In this front end
    // maximizing sets a state and leaves the size alone.
    EXPECT_EQ(app.call("plugin:window|inner_size"), (json{{"width", 800}, {"height", 700}}));
    EXPECT_EQ(app.call("plugin:window|available_monitors").size(), 1u);
    // the prompt window's page may do the same, also on the main window
    EXPECT_EQ(app.call("plugin:window|is_visible", {{"label", "main"}}, "meeting-prompt"), true);
    // moving, resizing and retitling are not granted; other windows may call nothing
    for (const char* op : {"plugin:window|set_position", "plugin:window|set_size", "plugin:window|set_title"}) {
        auto r = app.invoke(op, {{"value", 1}});
        EXPECT_FALSE(r["ok"].get<bool>()) << op;
    }
    EXPECT_FALSE(app.invoke("plugin:window|show", json::object(), "stranger")["ok"].get<bool>());
}

TEST(ServeWindowState, RestoredAtStartSavedOnRequestHiddenStaysHidden) {
    // The folders are made before the program so that the state file is already in place when it
    // starts, and they are kept here to read the saved file afterwards.
    auto dirs = std::make_shared<UserDirs>();
    fs::create_directories(dirs->config_dir());
    std::ofstream(dirs->config_dir() / ".window-state.json")
        << R"({"main":{"width":1000,"height":720,"x":40,"y":60,"maximized":false,"decorated":true,"fullscreen":false},
              "meeting-prompt":{"width":500,"height":300,"x":7,"y":9,"maximized":false}})";
    ServedApp app({"--hidden"}, {}, dirs);
    // The saved size and position are applied, but a start with `--hidden` must not show the
    // window as part of restoring it.
    EXPECT_EQ(app.call("plugin:window|is_visible"), false);
    EXPECT_EQ(app.call("plugin:window|inner_size"), (json{{"width", 1000}, {"height", 720}}));
    EXPECT_EQ(app.call("plugin:window|outer_position"), (json{{"x", 40}, {"y", 60}}));
    // The prompt window need not exist at this point, so an error is accepted. If it does answer,
    // its position must not be the 7, 9 from the file.
    auto prompt = app.invoke("plugin:window|outer_position", {{"label", "meeting-prompt"}});
    if (prompt["ok"] == true) {
        EXPECT_NE(prompt["value"], (json{{"x", 7}, {"y", 9}}));
    }

    app.call("plugin:window|internal_toggle_maximize");
    app.call("plugin:window-state|save_window_state");
    // Saving is complete when the call answers, so the file can be read at once without polling.
    json saved = json::parse(slurp(dirs->config_dir() / ".window-state.json"));
    EXPECT_EQ(saved["main"]["maximized"], true);
    // The width stays at the restored 1000 although the window is now maximized, so the next start
    // still knows the size to go back to.
    EXPECT_EQ(saved["main"]["width"], 1000);
    // The prompt's entry was in the file before, so saving has to drop it and not merely leave it
    // out of the update.
    EXPECT_FALSE(saved.contains("meeting-prompt"));
    // The window is hidden at this moment. Visibility is not written, so a saved state cannot hide
    // the window at a later start.
    EXPECT_FALSE(saved["main"].contains("visible"));
}

TEST(ServeDialogs, ScriptedStandInAnswersAndRecords) {
    TempDir dir;
    fs::path answers = dir.path / "answers.jsonl";
    // One JSON answer stands on each line and they are used in order: `ask` gets true, `open` the
    // two paths and `save` null. Nothing is left for `confirm`.
    std::ofstream(answers) << "true\n[\"/media/a.mp3\",\"/media/b.wav\"]\nnull\n";
    ServedApp app({}, {{"LEXORA_TEST_DIALOG_ANSWERS", answers.string()}});
    EXPECT_EQ(app.call("plugin:dialog|ask", {{"message", "Would you like to download the model from the website example.org"},
                                             {"title", "Download model"}, {"kind", "info"}}),
              true);
    // The JSON library builds an object from a braced list only when each element is itself a pair
    // that begins with a string. Two plain strings therefore make the expected array.
    EXPECT_EQ(app.call("plugin:dialog|open", {{"options", {{"multiple", true}, {"filters", {{{"name", "Audio"}, {"extensions", {"mp3", "wav"}}}}}}}}),
              (json{"/media/a.mp3", "/media/b.wav"}));
    EXPECT_EQ(app.call("plugin:dialog|save", {{"options", {{"defaultPath", "/tmp/x.txt"}}}}), json());
    // A script that has run out is an error, so a dialog that the test did not foresee shows up at
    // once.
    auto none = app.invoke("plugin:dialog|confirm", {{"message", "Sure?"}});
    EXPECT_FALSE(none["ok"].get<bool>());
    EXPECT_NE(error_of(none).find("no scripted dialog answer"), std::string::npos);
    auto missing = app.invoke("plugin:dialog|ask", json::object());
    EXPECT_FALSE(missing["ok"].get<bool>());

    std::vector<json> asked;
    // The requests are recorded beside the answers, one JSON object per line, and `confirm` is
    // counted too although it got no answer.
    std::ifstream in(answers.string() + ".asked");
    for (std::string line; std::getline(in, line);) asked.push_back(json::parse(line));
    // This has to be an assertion, because the lines below index the vector. The last `ask` had no
    // message, so the count is a lower limit and does not depend on whether that call was
    // recorded.
    ASSERT_GE(asked.size(), 4u);
    EXPECT_EQ(asked[0]["op"], "ask");
    EXPECT_EQ(asked[0]["args"]["title"], "Download model");
    EXPECT_EQ(asked[1]["op"], "open");
    EXPECT_EQ(asked[0]["window"], "main");
}

TEST(ServeDialogs, WithoutScriptTheCallFailsClearly) {
    ServedApp app;
    auto r = app.invoke("plugin:dialog|message", {{"message", "hello"}});
    EXPECT_FALSE(r["ok"].get<bool>());
    EXPECT_NE(error_of(r).find("not available in the browser front end"), std::string::npos) << r;
}

TEST(ServeDeepLinks, SchemeRegisteredAndCurrentLinksFromArguments) {
    std::string link = "lexora://download/?url=https%3A%2F%2Fexample.org%2Fmodel.bin";
    ServedApp app({link});
    // The link must come back exactly as given, with its percent escapes not decoded.
    EXPECT_EQ(app.call("plugin:deep-link|get_current"), json::array({link}));
    fs::path entry = app.dirs().data_home / "applications" / "com.orvanelworks.lexora.lexora.desktop";
    std::string text = slurp(entry);
    // The program path is quoted so that a space in it does not split the command, and `%u` is
    // where the desktop puts the link being opened.
    EXPECT_NE(text.find("Exec=\"" + program().string() + "\" %u\n"), std::string::npos) << text;
    EXPECT_NE(text.find("MimeType=x-scheme-handler/lexora;"), std::string::npos);
    std::string mime = slurp(app.dirs().config_home / "mimeapps.list");
    EXPECT_NE(mime.find("x-scheme-handler/lexora=com.orvanelworks.lexora.lexora.desktop"), std::string::npos) << mime;
    EXPECT_NE(mime.find("x-scheme-handler/zuvo="), std::string::npos);  // the other scheme is kept

    ServedApp plain;
    // Started without a link, the program answers null and not an empty array.
    EXPECT_EQ(plain.call("plugin:deep-link|get_current"), json());
}

TEST(ServeAutostart, EnableDisableAndRefreshAtStart) {
    // Both starts below share these folders, so the second one finds what was left by the first
    // and by the test.
    auto dirs = std::make_shared<UserDirs>();
    fs::path entry = dirs->config_home / "autostart" / "com.orvanelworks.lexora.desktop";
    {
        // The inner block ends the first program before the second starts on the same folders.
        ServedApp app({}, {}, dirs);
        EXPECT_FALSE(fs::exists(entry));  // not enabled: start-up leaves it off
        EXPECT_EQ(app.call("plugin:autostart|is_enabled"), false);
        app.call("plugin:autostart|enable");
        EXPECT_EQ(app.call("plugin:autostart|is_enabled"), true);
        // The entry carries `--hidden`, with the program and its argument quoted separately.
        EXPECT_NE(slurp(entry).find("Exec=\"" + program().string() + "\" \"--hidden\"\n"), std::string::npos) << slurp(entry);
        app.call("plugin:autostart|disable");
        // Switching off removes the entry, so the presence of the file is what counts as enabled.
        EXPECT_FALSE(fs::exists(entry));
        EXPECT_EQ(app.call("plugin:autostart|is_enabled"), false);
    }
    // an entry naming an older place of the program is rewritten at the next start
    fs::create_directories(entry.parent_path());
    std::ofstream(entry) << "[Desktop Entry]\nType=Application\nName=Lexora AI\nExec=\"/old/place/lexora\" \"--hidden\"\n";
    ServedApp app({}, {}, dirs);
    // The rewrite is polled for, since it need not be finished when the program begins to answer.
    EXPECT_TRUE(eventually([&] { return slurp(entry).find(program().string()) != std::string::npos; }));
    EXPECT_EQ(slurp(entry).find("/old/place"), std::string::npos);
}

TEST(ServeGlobalShortcut, ClearErrorWithoutDisplay) {
    // An empty DISPLAY makes registration fail even where the tests themselves run under an X
    // server.
    ServedApp app({}, {{"DISPLAY", ""}});
    auto r = app.invoke("plugin:global-shortcut|register", {{"shortcuts", {"CommandOrControl+Shift+R"}}});
    EXPECT_FALSE(r["ok"].get<bool>());
    EXPECT_NE(error_of(r).find("X11 display"), std::string::npos) << r;
    // The failed registration must leave nothing behind, and asking or clearing works without a
    // display.
    EXPECT_EQ(app.call("plugin:global-shortcut|is_registered", {{"shortcut", "CommandOrControl+Shift+R"}}), false);
    EXPECT_EQ(app.call("plugin:global-shortcut|unregister_all"), json());
    // The complaint is about the shortcut and not the display, so the text is parsed before a
    // display is needed. A single `shortcut` is accepted here as well as the list used above.
    auto bad = app.invoke("plugin:global-shortcut|register", {{"shortcut", "Ctrl+Nope"}});
    EXPECT_NE(error_of(bad).find("invalid shortcut"), std::string::npos) << bad;
}

TEST(ServeClipboard, WriteTextAnswers) {
    ServedApp app;
    EXPECT_EQ(app.call("plugin:clipboard-manager|write_text", {{"text", "acta"}}), json());
    // Permission is reported as granted although the page has not asked for it.
    EXPECT_EQ(app.call("plugin:notification|is_permission_granted"), true);
}
