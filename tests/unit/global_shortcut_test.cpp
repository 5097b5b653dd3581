// Global shortcuts: the accelerator grammar, and real X11 grabs under the test session's X server
// with key presses from xdotool.
#include <gtest/gtest.h>
// keysym.h only: X.h's macros (None, ...) clash with the test framework.
#include <X11/keysym.h>

#include <cstdlib>

#include "shell/services/global_shortcut.hpp"
#include "shell/services/register.hpp"
#include "tests/support/process.hpp"
#include "tests/support/test_app.hpp"
#include "tests/unit/service_call.hpp"

using shell::json;
using shell::services::Accelerator;
using shell::services::parse_accelerator;
using testsupport::call_service;

namespace {
// The X modifier masks (X.h).
constexpr unsigned ShiftMask = 1 << 0, ControlMask = 1 << 2, Mod1Mask = 1 << 3, Mod4Mask = 1 << 6;
}  // namespace

TEST(GlobalShortcutParsing, AcceleratorTable) {
    struct Case {
        const char* text;
        unsigned mods;
        unsigned long keysym;
    } cases[] = {
        {"CommandOrControl+Shift+R", ControlMask | ShiftMask, XK_r},
        {"cmdorctrl+shift+r", ControlMask | ShiftMask, XK_r},
        {"Ctrl+Alt+Delete", ControlMask | Mod1Mask, XK_Delete},
        {"Super+Space", Mod4Mask, XK_space},
        {"Command+KeyA", Mod4Mask, XK_a},
        {"Alt+F12", Mod1Mask, XK_F12},
        {"Shift+Digit5", ShiftMask, XK_5},
        {"Control+Numpad3", ControlMask, XK_KP_3},
        {"CmdOrCtrl+Num7", ControlMask, XK_KP_7},
        {"Ctrl++", ControlMask, XK_plus},
        {"Ctrl+Plus", ControlMask, XK_plus},
        {"Option+ArrowUp", Mod1Mask, XK_Up},
        {"F5", 0, XK_F5},
        {"Shift + PageDown", ShiftMask, XK_Page_Down},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        Accelerator a = parse_accelerator(c.text);
        EXPECT_EQ(a.modifiers, c.mods);
        EXPECT_EQ(a.keysym, c.keysym);
    }
    for (const char* bad : {"", "Ctrl+", "Hyper+R", "Ctrl+NoSuchKey", "Ctrl+Shift", "F25"}) {
        SCOPED_TRACE(bad);
        EXPECT_THROW(parse_accelerator(bad), std::invalid_argument);
    }
    EXPECT_EQ(parse_accelerator("CommandOrControl+Shift+R"), parse_accelerator("shift+ctrl+r"));
}

namespace {

std::vector<json> shortcut_events(testsupport::TestApp& t) {
    std::vector<json> out;
    for (auto& m : t.delivered())
        if (m["event"] == shell::services::kShortcutEvent) out.push_back(m["payload"]);
    return out;
}

bool press(const std::string& keys) {
    return testsupport::run_process({"xdotool", "key", "--clearmodifiers", keys}).status == 0;
}

}  // namespace

TEST(GlobalShortcutX11, RealGrabReportsPressedAndReleased) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display (scripts/with-session)";
    testsupport::TestApp t(true);
    shell::services::register_global_shortcut_service(*t.app);

    auto r = call_service(*t.app, "plugin:global-shortcut|register",
                          {{"shortcuts", {"CommandOrControl+Shift+R"}}, {"handler", 42}});
    ASSERT_TRUE(r.ok) << r.value;
    EXPECT_EQ(call_service(*t.app, "plugin:global-shortcut|is_registered", {{"shortcut", "ctrl+shift+r"}}).value, true);
    EXPECT_EQ(call_service(*t.app, "plugin:global-shortcut|is_registered", {{"shortcut", "ctrl+r"}}).value, false);

    // registering the same accelerator twice is refused
    EXPECT_FALSE(call_service(*t.app, "plugin:global-shortcut|register", {{"shortcut", "Ctrl+Shift+R"}}).ok);

    // another X client (a second application) cannot take it
    testsupport::TestApp other(true);
    shell::services::register_global_shortcut_service(*other.app);
    auto taken = call_service(*other.app, "plugin:global-shortcut|register", {{"shortcut", "Control+Shift+R"}});
    ASSERT_FALSE(taken.ok);
    EXPECT_NE(taken.value.get<std::string>().find("another application"), std::string::npos) << taken.value;

    ASSERT_TRUE(press("ctrl+shift+r"));
    ASSERT_TRUE(testsupport::eventually([&] { return shortcut_events(t).size() >= 2; }));
    auto events = shortcut_events(t);
    EXPECT_EQ(events[0]["state"], "Pressed");
    EXPECT_EQ(events[1]["state"], "Released");
    EXPECT_EQ(events[0]["shortcut"], "CommandOrControl+Shift+R");
    EXPECT_EQ(events[0]["handler"], 42);
    // the shortcut also fires with Caps Lock on
    ASSERT_TRUE(press("Caps_Lock"));
    ASSERT_TRUE(press("ctrl+shift+r"));
    ASSERT_TRUE(press("Caps_Lock"));
    EXPECT_TRUE(testsupport::eventually([&] { return shortcut_events(t).size() >= 4; }));

    // a key without the shortcut's modifiers does nothing; after unregistering nothing fires
    ASSERT_TRUE(call_service(*t.app, "plugin:global-shortcut|unregister_all").ok);
    EXPECT_EQ(call_service(*t.app, "plugin:global-shortcut|is_registered", {{"shortcut", "ctrl+shift+r"}}).value, false);
    // A shortcut still registered, pressed afterwards, is the control: the X server hands this
    // client its keys in order, so by the time the control has fired the freed one would have too.
    ASSERT_TRUE(call_service(*t.app, "plugin:global-shortcut|register", {{"shortcut", "Ctrl+Shift+T"}, {"handler", 7}}).ok);
    std::size_t before = shortcut_events(t).size();
    ASSERT_TRUE(press("ctrl+shift+r"));
    ASSERT_TRUE(press("ctrl+shift+t"));
    ASSERT_TRUE(testsupport::eventually([&] { return shortcut_events(t).size() >= before + 2; }));
    for (std::size_t i = before; i < shortcut_events(t).size(); ++i)
        EXPECT_EQ(shortcut_events(t)[i]["handler"], 7) << shortcut_events(t)[i].dump();
    ASSERT_TRUE(call_service(*t.app, "plugin:global-shortcut|unregister_all").ok);
    // once released here, the other application may take it
    EXPECT_TRUE(call_service(*other.app, "plugin:global-shortcut|register", {{"shortcut", "Control+Shift+R"}}).ok);
}
