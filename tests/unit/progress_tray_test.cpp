// Progress reporting (event, launcher thresholds and the launcher signal on the bus), analytics,
// the tray state's icon life cycle with a recording host, and the tray's menu and click handlers.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <gtk/gtk.h>

#include <limits>

#include "shell/services/register.hpp"
#include "shell/services/window.hpp"
#include "src/analytics.hpp"
#include "src/dispatch.hpp"
#include "src/errors.hpp"
#include "src/logging.hpp"
#include "src/progress.hpp"
#include "src/tray.hpp"
#include "tests/support/process.hpp"
#include "tests/support/test_app.hpp"
#include "tests/unit/fake_desktop_bus.hpp"
#include "tests/unit/service_call.hpp"

using shell::json;
using testsupport::eventually;
using testsupport::TestApp;

namespace {

// Reads the whole file through stream iterators. A file that can't be opened gives an empty string
// instead of an error, so a search for expected text then fails, while a search for absent text
// still passes.
std::string read_file(const std::filesystem::path& p) {
    std::ifstream in(p);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

}  // namespace

// An empty optional means there is no value for the launcher, which is different from a value of
// 0. Progress of 1.0 or less, negative progress and NaN give none. Above 1 the fraction is
// dropped, not rounded: 1.5 gives 1 and 99.9 gives 99. Nothing is capped at 100 at this stage, so
// 250 stays 250.
TEST(ProgressBar, LauncherValueThresholds) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double progress;
        std::optional<std::uint64_t> value;
    };
    // The infinity and 1e30 rows need a saturating conversion: casting a double that is out of the
    // integer's range is undefined behaviour in C++, so the limit has to be applied before the
    // cast.
    std::vector<Case> cases = {
        {0.5, std::nullopt}, {1.0, std::nullopt}, {-3, std::nullopt}, {std::nan(""), std::nullopt},
        {1.5, 1},            {99.9, 99},          {100, 100},         {250, 250},
        {inf, std::numeric_limits<std::uint64_t>::max()}, {1e30, std::numeric_limits<std::uint64_t>::max()},
        {-inf, std::nullopt},
    };
    for (auto& c : cases) EXPECT_EQ(lexora::launcher_value_for(c.progress), c.value) << c.progress;
}

TEST(ProgressBar, EventsAndLauncherSignals) {
    testsupport::FakeDesktopBus bus({false, false, false});
    TestApp t(true);
    std::vector<json> heard;
    t.app->listen("transcribe_progress", [&](const json& p) { heard.push_back(p); });

    // Each of the seven calls sends an event, but only the four values above 1 (1.5, 99.9,
    // infinity and 250) reach the launcher. With the clearing call below that makes the five
    // launcher updates awaited further down.
    for (double p : {0.5, 1.0, 1.5, 99.9, std::nan(""), std::numeric_limits<double>::infinity(), 250.0})
        lexora::set_progress_bar(*t.app, p);
    lexora::set_progress_bar(*t.app, std::nullopt);

    // JSON has no NaN or infinity, so both arrive as null. The event carries the progress as it
    // was given, without the launcher's truncation or cap: 99.9 and 250 come through unchanged.
    EXPECT_EQ(heard, (std::vector<json>{0.5, 1.0, 1.5, 99.9, nullptr, nullptr, 250.0}));
    // Launcher updates arrive over the bus some time after the calls return, so their number is
    // polled; the page events above can be compared at once.
    ASSERT_TRUE(eventually([&] { return bus.launcher_updates().size() == 5; }));
    auto updates = bus.launcher_updates();
    std::vector<std::pair<double, bool>> got;
    for (auto& u : updates) {
        EXPECT_EQ(u.app_uri, "application://com.orvanelworks.lexora.desktop");
        got.push_back({u.progress, u.visible});
    }
    // The launcher takes a fraction of the truncated percentage: 1.5 becomes 1 and then 0.01, 99.9
    // becomes 99 and then 0.99. Infinity and 250 are both capped at 1.0. The last pair is the
    // clearing call, which hides the bar.
    EXPECT_EQ(got, (std::vector<std::pair<double, bool>>{{0.01, true}, {0.99, true}, {1.0, true}, {1.0, true}, {0.0, false}}));
    auto pages = t.delivered();
    ASSERT_EQ(pages.size(), 7u);  // clearing sends no event
    EXPECT_EQ(pages[4], (json{{"event", "transcribe_progress"}, {"payload", nullptr}}));
}

// Setting and clearing both need the main window. It has to be looked up before the event is sent,
// or the pages would hear of progress from a call that failed.
TEST(ProgressBar, NoMainWindowFailsWithoutEvent) {
    TestApp t(false);
    for (std::optional<double> p : {std::optional<double>(50.0), std::optional<double>()}) {
        try {
            lexora::set_progress_bar(*t.app, p);
            // ADD_FAILURE records the failure without throwing, so the catch below does not
            // swallow it and the loop goes on to the next case.
            ADD_FAILURE() << "no failure";
        } catch (const lexora::Error& e) {
            EXPECT_EQ(e.message(), "get window");
        }
    }
    EXPECT_TRUE(t.delivered().empty());
}

TEST(ProgressAndAnalytics, DebugLinesOnly) {
    testsupport::TempDir dir;
    lexora::logging::install(dir.path / "log.txt", "lexora=DEBUG", "error");
    TestApp t(true);
    lexora::set_progress_bar(*t.app, 12.5);
    lexora::set_progress_bar(*t.app, 50);
    lexora::set_progress_bar(*t.app, std::nan(""));
    lexora::track_analytics("transcribe_started", json{{"lang", "es"}});
    // The log is taken down before its file is read and before the temporary folder that holds it
    // is removed at the end of the test.
    lexora::logging::uninstall();
    std::string text = read_file(dir.path / "log.txt");
    // The closing quote in each expected text pins the end of the message: 50 must be written as
    // "50", and "50.0" would not match.
    for (const char* line : {"set_progress_bar 12.5\"", "set_progress_bar 50\"", "set_progress_bar NaN\"",
                             "analytics track_event failed for 'transcribe_started': "})
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    EXPECT_EQ(text.find("\"es\""), std::string::npos);  // properties are dropped, not logged
    EXPECT_NE(text.find("is not set\""), std::string::npos);
}

// ---- tray ----

namespace {

// Shared by the test, the host and its icons, so the test can still read it after an icon is gone.
// `created` only grows, while `alive` falls when an icon is destroyed. `menus` holds each icon's
// first labels as well as later swaps.
struct HostLog {
    int created = 0, alive = 0;
    std::vector<lexora::TrayLabels> menus;
    lexora::TrayIconSpec last;
    bool fail = false;
};

class RecordingHost : public lexora::TrayHost {
public:
    explicit RecordingHost(std::shared_ptr<HostLog> log) : log_(std::move(log)) {}
    std::unique_ptr<lexora::TrayIcon> create(const lexora::TrayIconSpec& request) override {
        // Throws before anything is counted, so a refused icon leaves `created`, `alive` and
        // `menus` as they were.
        if (log_->fail) throw lexora::Error("no tray host: test");
        struct Icon : lexora::TrayIcon {
            std::shared_ptr<HostLog> log;
            explicit Icon(std::shared_ptr<HostLog> l) : log(std::move(l)) { ++log->alive; }
            ~Icon() override { --log->alive; }
            void set_menu(const lexora::TrayLabels& labels) override { log->menus.push_back(labels); }
        };
        ++log_->created;
        // The copied request keeps the handlers, which lets the test play menu choices and clicks
        // on the latest icon.
        log_->last = request;
        log_->menus.push_back(request.labels);
        return std::make_unique<Icon>(log_);
    }

private:
    std::shared_ptr<HostLog> log_;
};

}  // namespace

TEST(Tray, LabelsInBothFormsAndRejections) {
    // The object form ignores unknown keys such as "x". The array form goes by position (show,
    // hide, quit) and must hold exactly three strings.
    EXPECT_EQ(lexora::decode_tray_labels(json{{"show", "S"}, {"hide", "H"}, {"quit", "Q"}, {"x", 1}}),
              (lexora::TrayLabels{"S", "H", "Q"}));
    EXPECT_EQ(lexora::decode_tray_labels(json::array({"Mostrar", "Ocultar", "Salir"})),
              (lexora::TrayLabels{"Mostrar", "Ocultar", "Salir"}));
    for (json bad : {json::array({"a", "b"}), json{{"show", "S"}, {"hide", "H"}}, json::array({"a", "b", 3}), json("x"),
                     json::array({"a", "b", "c", "d"})}) {
        EXPECT_THROW(lexora::decode_tray_labels(bad), lexora::DecodeError) << bad.dump();
    }
    try {
        lexora::decode_tray_labels(json(5));
    } catch (const lexora::DecodeError& e) {
        EXPECT_NE(e.reason.find("struct TrayLabels"), std::string::npos);
    }
}

TEST(Tray, OneIconWhoseMenuIsSwappedAndRemoved) {
    TestApp t(true);
    auto log = std::make_shared<HostLog>();
    lexora::TrayState state(std::make_shared<RecordingHost>(log));
    lexora::TrayLabels en{"Show", "Hide", "Quit"}, es{"Mostrar", "Ocultar", "Salir"};

    lexora::apply_tray(*t.app, state, false, en);  // nothing shown at start
    EXPECT_EQ(log->created, 0);
    lexora::apply_tray(*t.app, state, true, en);
    lexora::apply_tray(*t.app, state, true, es);
    // The second call only swapped the labels on the existing icon; making a new one would have
    // raised this to 2.
    EXPECT_EQ(log->created, 1);
    EXPECT_EQ(log->alive, 1);
    EXPECT_EQ(log->menus.back(), es);
    EXPECT_EQ(log->last.id, "main");
    EXPECT_EQ(log->last.tooltip, "Lexora AI");
    EXPECT_EQ(log->last.icon_png, "PNG");

    lexora::apply_tray(*t.app, state, false, es);
    EXPECT_EQ(log->alive, 0);
    lexora::apply_tray(*t.app, state, true, en);
    EXPECT_EQ(log->created, 2);
    EXPECT_EQ(log->alive, 1);

    // The handlers of the new icon work: hide, then a left click brings the window back.
    t.app->update_window("main", [](shell::WindowInfo& w) { w.minimized = true; });
    log->last.on_menu("hide");
    EXPECT_FALSE(t.app->windows().get("main")->visible);
    // Only the release of the left button brings the window back; a right click and the left press
    // leave it hidden.
    log->last.on_click(lexora::TrayClick::Right);
    log->last.on_click(lexora::TrayClick::LeftDown);
    EXPECT_FALSE(t.app->windows().get("main")->visible);
    log->last.on_click(lexora::TrayClick::LeftUp);
    auto w = *t.app->windows().get("main");
    EXPECT_TRUE(w.visible);
    EXPECT_FALSE(w.minimized);
    EXPECT_TRUE(w.focused);
    log->last.on_menu("hide");
    log->last.on_menu("hide");  // already hidden: nothing
    log->last.on_menu("show");
    EXPECT_TRUE(t.app->windows().get("main")->visible);
    log->last.on_menu("other");
    EXPECT_TRUE(t.frontend->quit_codes.empty());
    log->last.on_menu("quit");
    EXPECT_EQ(t.frontend->quit_codes, std::vector<int>{0});
}

// Quit from the tray goes through the page's close guard like a window close, so the page can
// finish its queued project writes and a running recording before it ends the application; with
// no page that listens (no window, a crashed page) Quit ends it at once.
TEST(Tray, QuitLetsAListeningPageFinishFirst) {
    TestApp t(true);
    shell::services::register_event_service(*t.app);
    shell::services::register_window_service(*t.app);
    const std::string asked = shell::services::kCloseRequestedEvent;
    // The returned id is kept because unlisten needs it to remove this same listener.
    auto id = testsupport::call_service(*t.app, "plugin:event|listen", {{"event", asked}});
    ASSERT_TRUE(id.ok);

    lexora::on_tray_menu_event(*t.app, "quit");
    EXPECT_TRUE(t.frontend->quit_codes.empty());
    EXPECT_TRUE(t.app->windows().exists("main"));
    std::vector<json> requests;
    for (auto& m : t.delivered())
        if (m["event"] == asked) requests.push_back(m["payload"]);
    EXPECT_EQ(requests, std::vector<json>{json({{"label", "main"}, {"quit", true}})});

    // With its only listener removed, the page can no longer answer a close request, so the same
    // menu choice now ends the application with code 0.
    ASSERT_TRUE(testsupport::call_service(*t.app, "plugin:event|unlisten", {{"event", asked}, {"eventId", id.value}}).ok);
    lexora::on_tray_menu_event(*t.app, "quit");
    EXPECT_EQ(t.frontend->quit_codes, std::vector<int>{0});
}

TEST(Tray, FailuresLeaveTheStateAsItWas) {
    {
        TestApp t(true, "");
        auto log = std::make_shared<HostLog>();
        lexora::TrayState state(std::make_shared<RecordingHost>(log));
        try {
            lexora::apply_tray(*t.app, state, true, {"S", "H", "Q"});
            ADD_FAILURE();
        } catch (const lexora::Error& e) {
            EXPECT_EQ(e.message(), "the app has no icon to put in the tray");
        }
        // The missing icon is noticed before the host is asked for anything.
        EXPECT_EQ(log->created, 0);
    }
    TestApp t(true);
    auto log = std::make_shared<HostLog>();
    log->fail = true;
    lexora::TrayState state(std::make_shared<RecordingHost>(log));
    EXPECT_THROW(lexora::apply_tray(*t.app, state, true, {"S", "H", "Q"}), lexora::Error);
    EXPECT_FALSE(state.icon);
    // The test and the host share one log, so this lets the same state try again with the host it
    // already has.
    log->fail = false;
    lexora::apply_tray(*t.app, state, true, {"S", "H", "Q"});  // the lock was released
    EXPECT_EQ(log->alive, 1);
}

TEST(Tray, BrowserFrontEndHasNoTrayHost) {
    TestApp t(true);
    // Making the default host succeeds even where no tray can be shown; the error comes only when
    // an icon is asked for.
    lexora::TrayState state(lexora::make_default_tray_host(*t.app));
    try {
        lexora::apply_tray(*t.app, state, true, {"S", "H", "Q"});
        ADD_FAILURE();
    } catch (const lexora::Error& e) {
        EXPECT_NE(e.message().find("no tray host"), std::string::npos);
    }
    lexora::apply_tray(*t.app, state, false, {"S", "H", "Q"});  // switching off is always fine
}

TEST(Tray, DesktopWithoutTrayHostAnswersTheError) {
    // gtk_init_check returns false when no display can be opened, where gtk_init would end the
    // whole test program.
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr)) << "a display is needed (scripts/with-session)";
    TestApp t(true);
    // Set before the default host is made from this application, so that the host is made for a
    // desktop front end.
    t.frontend->desktop = true;
    testsupport::TempDir cache;
    lexora::TrayState state(lexora::make_default_tray_host(*t.app));
    // The test session runs neither a StatusNotifierWatcher nor an XEmbed system tray.
    try {
        lexora::apply_tray(*t.app, state, true, {"S", "H", "Q"});
        ADD_FAILURE() << "an icon without a host";
    } catch (const lexora::Error& e) {
        EXPECT_NE(e.message().find("no tray host"), std::string::npos) << e.message();
    }
    EXPECT_FALSE(state.icon);
}
