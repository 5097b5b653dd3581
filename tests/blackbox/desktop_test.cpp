// The program with its desktop front end (no --serve), under the X server of scripts/with-session:
// the main window maps at its size, a "--hidden" start's window maps once the page has mounted, the
// close button ends the program, and without a display the start fails with status 101.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <regex>

#include "tests/support/process.hpp"

// after the others: Xlib defines short macro names
#include <X11/Xlib.h>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

bool have_display() {
    const char* d = std::getenv("DISPLAY");
    return d && *d;
}

// Visible windows of one process titled "Lexora AI" (xdotool ids).
std::vector<std::string> visible_main_windows(pid_t pid) {
    auto r = run_process({"xdotool", "search", "--onlyvisible", "--all", "--pid", std::to_string(pid), "--name",
                          "^Lexora AI$"});
    std::vector<std::string> ids;
    std::string line;
    for (char c : r.out) {
        if (c == '\n') {
            if (!line.empty()) ids.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    if (!line.empty()) ids.push_back(line);
    return ids;
}

struct WindowFacts {
    int width = 0, height = 0;
    bool viewable = false;
};

WindowFacts window_facts(const std::string& id) {
    auto r = run_process({"xwininfo", "-id", id});
    WindowFacts f;
    std::smatch m;
    if (std::regex_search(r.out, m, std::regex(R"(Width: (\d+))"))) f.width = std::stoi(m[1]);
    if (std::regex_search(r.out, m, std::regex(R"(Height: (\d+))"))) f.height = std::stoi(m[1]);
    f.viewable = r.out.find("Map State: IsViewable") != std::string::npos;
    return f;
}

std::size_t count_of(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// What a window manager's close button sends: WM_DELETE_WINDOW through WM_PROTOCOLS.
void press_close_button(const std::string& id) {
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(std::stoul(id));
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, event.xclient.window, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
}

}  // namespace

TEST(Desktop, MainWindowMapsAtItsSizeAndTheCloseButtonEndsTheProgram) {
    if (!have_display()) GTEST_SKIP() << "no display (run under scripts/with-session)";
    UserDirs dirs;
    Child app({build_path("lexora").string()}, dirs.env(), dirs.root.path);
    std::vector<std::string> ids;
    ASSERT_TRUE(eventually([&] { return (ids = visible_main_windows(app.pid())).size() == 1; }))
        << app.stderr_text();
    WindowFacts facts;
    EXPECT_TRUE(eventually([&] {
        facts = window_facts(ids[0]);
        return facts.viewable && facts.width == 800 && facts.height == 700;
    })) << facts.width << "x" << facts.height;

    press_close_button(ids[0]);
    EXPECT_EQ(app.wait(kHangGuard), std::optional<int>(0)) << app.stderr_text();
}

TEST(Desktop, HiddenStartMapsOnceThePageHasMounted) {
    if (!have_display()) GTEST_SKIP() << "no display (run under scripts/with-session)";
    // An automatic start at sign-in: with the tray option off (its default) there is no tray icon,
    // so the window the backend created hidden must be shown by the page, or nothing is left to click.
    UserDirs dirs;
    Child first({build_path("lexora").string(), "--hidden"}, dirs.env(), dirs.root.path);
    std::vector<std::string> ids;
    ASSERT_TRUE(eventually([&] { return (ids = visible_main_windows(first.pid())).size() == 1; }))
        << first.stderr_text();
    EXPECT_TRUE(eventually([&] {
        auto f = window_facts(ids[0]);
        return f.viewable && f.width == 800 && f.height == 700;
    }));

    auto second = run_process({build_path("lexora").string(), "somefile"}, dirs.env());
    EXPECT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(second.err, "");  // a second desktop start is silent
    // A browser front end started meanwhile tells where the running instance is.
    auto served = run_process({build_path("lexora").string(), "--serve"}, dirs.env());
    EXPECT_EQ(served.status, 0) << served.err;
    EXPECT_EQ(served.err, "Lexora AI is already running in its window on display " + std::string(std::getenv("DISPLAY")) + "\n");
    EXPECT_EQ(visible_main_windows(first.pid()).size(), 1u);
}

TEST(Desktop, APageWhoseWebProcessEndsIsLoadedAgain) {
    if (!have_display()) GTEST_SKIP() << "no display (run under scripts/with-session)";
    // The engine's web process can crash (or be ended by the system); the window must not stay
    // blank, nor a hidden start's window unshown. The page checks for a crash marker once per mount.
    UserDirs dirs;
    Child app({build_path("lexora").string(), "--hidden"}, dirs.env(), dirs.root.path);
    const std::string mounted = "crash.txt";
    ASSERT_TRUE(eventually([&] { return count_of(log_text(dirs), mounted) == 1; })) << app.stderr_text() << log_text(dirs);
    pid_t web = 0;
    ASSERT_TRUE(eventually([&] {
        auto found = web_processes_of(app.pid());  // the engine runs every page in one
        return found.size() == 1 && (web = found[0]) > 0;
    }));
    ASSERT_EQ(::kill(web, SIGKILL), 0);

    ASSERT_TRUE(eventually([&] { return count_of(log_text(dirs), mounted) == 2; })) << log_text(dirs);
    EXPECT_EQ(count_of(log_text(dirs), "the page of the window `main` ended: its web process crashed; loading it again"), 1u)
        << log_text(dirs);
    EXPECT_NE(web_processes_of(app.pid()), std::vector<pid_t>{web});
    EXPECT_TRUE(eventually([&] { return visible_main_windows(app.pid()).size() == 1; }));
}

TEST(Desktop, WithoutADisplayTheStartFailsWith101) {
    UserDirs dirs;
    auto r = run_process({"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", build_path("lexora").string()}, dirs.env());
    EXPECT_EQ(r.status, 101) << r.err;
    EXPECT_NE(r.err.find("cannot open a display"), std::string::npos) << r.err;
}
