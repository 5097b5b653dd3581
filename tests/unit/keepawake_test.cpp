// Keep-awake: the flags' two JSON forms, the worker's message sequence, and the desktop
// inhibitors against our own screen saver and logind services on the test session bus.
#include <gtest/gtest.h>

#include <fstream>
#include <mutex>

#include "src/dispatch.hpp"
#include "src/keepawake.hpp"
#include "src/logging.hpp"
#include "tests/support/process.hpp"
#include "tests/unit/fake_desktop_bus.hpp"

using lexora::KeepAwake;
using lexora::KeepAwakeFlags;
using shell::json;
using testsupport::eventually;

namespace {

// Records what the worker asks of the system, in order.
class RecordingInhibitor : public lexora::Inhibitor {
public:
    // The log and its mutex are shared because KeepAwake takes ownership of the inhibitor, while
    // the test still has to read the entries through its own handles.
    explicit RecordingInhibitor(std::shared_ptr<std::vector<std::string>> log, std::shared_ptr<std::mutex> m)
        : log_(std::move(log)), m_(std::move(m)) {}
    // Writes one letter per flag and a dash for a flag that is off, so {false, true} is logged as
    // "acquire -I".
    void acquire(KeepAwakeFlags f) override {
        std::lock_guard lock(*m_);
        log_->push_back(std::string("acquire ") + (f.display ? "D" : "-") + (f.idle ? "I" : "-"));
    }
    void release() override {
        std::lock_guard lock(*m_);
        // A release is logged only after an acquire. One that arrives on an empty log, or straight
        // after another release, leaves no entry, so the log shows changes of state and not the
        // number of release calls.
        if (!log_->empty() && log_->back() != "release") log_->push_back("release");
    }

private:
    std::shared_ptr<std::vector<std::string>> log_;
    std::shared_ptr<std::mutex> m_;
};

}  // namespace

TEST(KeepAwakeFlagsJson, AcceptedAndRejectedForms) {
    struct Case {
        json value;
        std::optional<KeepAwakeFlags> expected;  // nothing: rejected
    };
    // Objects are read by key: a missing key means false and an unknown one is ignored. Arrays are
    // read by position, display first, and a short one is filled up with false. More than two
    // elements, or a value that is not a boolean (even the number 1), is rejected.
    std::vector<Case> cases = {
        {json{{"display", true}, {"idle", true}}, KeepAwakeFlags{true, true}},
        {json{{"idle", true}}, KeepAwakeFlags{false, true}},
        {json::object(), KeepAwakeFlags{false, false}},
        {json{{"idle", true}, {"other", 5}}, KeepAwakeFlags{false, true}},
        {json::array({true}), KeepAwakeFlags{true, false}},
        {json::array({false, true}), KeepAwakeFlags{false, true}},
        {json::array(), KeepAwakeFlags{false, false}},
        {json::array({true, true, true}), std::nullopt},
        {json{{"display", "yes"}}, std::nullopt},
        {json::array({1}), std::nullopt},
        {json(3), std::nullopt},
        {json("display"), std::nullopt},
    };
    for (auto& c : cases) {
        if (c.expected) {
            EXPECT_EQ(lexora::decode_keepawake_flags(c.value), *c.expected) << c.value.dump();
        } else {
            // Only DecodeError counts as a rejection; another exception type would escape the
            // handler and fail the test.
            try {
                lexora::decode_keepawake_flags(c.value);
                ADD_FAILURE() << "accepted " << c.value.dump();
            } catch (const lexora::DecodeError& e) {
                // The wording is checked only for values that are neither array nor object, here 3
                // and "display". For the other rejected forms the throw alone is enough.
                if (!c.value.is_array() && !c.value.is_object()) {
                    EXPECT_NE(std::string(e.reason).find("struct Flags"), std::string::npos) << e.reason;
                }
            }
        }
    }
}

TEST(KeepAwakeWorker, EveryChangeReleasesThenAppliesTheUnion) {
    auto log = std::make_shared<std::vector<std::string>>();
    auto m = std::make_shared<std::mutex>();
    KeepAwake keep(std::make_unique<RecordingInhibitor>(log, m));
    std::size_t sent = 0;
    // handled() counts messages, not changes, so each start or stop below must add one to sent,
    // even one for an unknown tag. Otherwise the two numbers never meet and the wait times out.
    auto settle = [&] { ASSERT_TRUE(eventually([&] { return keep.handled() == sent; })); };

    // The union after each message is DI, DI, -I, -I, D-, D- and finally nothing. The first
    // message shows no release, since the recorder drops one on an empty log; the last adds only a
    // release, which makes twelve entries.
    keep.start("record", {true, true}), ++sent;
    keep.start("background", {false, true}), ++sent;
    keep.stop("record"), ++sent;
    keep.stop("never-started"), ++sent;      // the same combination is sent again
    keep.start("background", {true, false}), ++sent;  // replaces the earlier flags of the tag
    keep.start("quiet", {false, false}), ++sent;
    keep.stop("background"), ++sent;         // only a tag without flags is left: release
    settle();
    // Declared after keep, so the lock is given up before keep is destroyed, and a release() made
    // during that teardown can still take the mutex.
    std::lock_guard lock(*m);
    EXPECT_EQ(*log, (std::vector<std::string>{"acquire DI", "release", "acquire DI", "release", "acquire -I", "release",
                                              "acquire -I", "release", "acquire D-", "release", "acquire D-", "release"}));
}

TEST(KeepAwakeDesktop, HoldsScreenSaverAndLogindInhibitorsAndReleasesThem) {
    testsupport::FakeDesktopBus bus;
    lexora::DesktopInhibitorOptions options;
    options.session_bus_address = testsupport::FakeDesktopBus::address();
    options.system_bus_address = testsupport::FakeDesktopBus::address();  // our logind lives on the test bus
    // Held by pointer so that the test can destroy it before the bus and look at what remains.
    auto keep = std::make_unique<KeepAwake>(lexora::make_desktop_inhibitor(options));

    keep->start("record", {true, true});
    ASSERT_TRUE(eventually([&] { return keep->handled() == 1; }));
    // The screen saver cookie must exist by the time the message counts as handled, whereas the
    // logind inhibitor is given time to show up.
    EXPECT_EQ(bus.active_cookies().size(), 1u);
    EXPECT_TRUE(eventually([&] { return bus.open_idle_inhibitors() == 1; }));

    // Adding "background" leaves the union at display and idle, yet both inhibitors are taken
    // anew; stopping "record" then leaves idle only.
    keep->start("background", {false, true});
    keep->stop("record");
    ASSERT_TRUE(eventually([&] { return keep->handled() == 3; }));
    EXPECT_TRUE(bus.active_cookies().empty());  // display released, only idle held
    EXPECT_TRUE(eventually([&] { return bus.open_idle_inhibitors() == 1; }));

    keep->stop("background");
    ASSERT_TRUE(eventually([&] { return keep->handled() == 4; }));
    EXPECT_TRUE(eventually([&] { return bus.open_idle_inhibitors() == 0; }));

    // Messages one to three each want idle, hence three logind calls. Only the first two want
    // display, hence two Inhibit calls, each undone by the message that follows it.
    auto calls = bus.calls();
    EXPECT_EQ(calls.front(), "Inhibit");
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "login1 idle:sleep block"), 3);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "Inhibit"), 2);
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(), [](auto& c) { return c.rfind("UnInhibit", 0) == 0; }), 2);

    // Ending the state releases what is held.
    keep->start("record", {true, false});
    ASSERT_TRUE(eventually([&] { return keep->handled() == 5; }));
    EXPECT_EQ(bus.active_cookies().size(), 1u);
    // The cookie is checked without waiting, so destruction must have finished the release before
    // it returns.
    keep.reset();
    EXPECT_TRUE(bus.active_cookies().empty());
}

TEST(KeepAwakeDesktop, RefusalIsLoggedAndTheNextMessageTriesAgain) {
    testsupport::TempDir dir;
    lexora::logging::install(dir.path / "log.txt", "lexora=DEBUG", "error");
    testsupport::FakeDesktopBus bus;
    // Set before the first message, so that the first logind request is already refused.
    bus.refuse_login1 = true;
    lexora::DesktopInhibitorOptions options;
    options.session_bus_address = options.system_bus_address = testsupport::FakeDesktopBus::address();
    KeepAwake keep(lexora::make_desktop_inhibitor(options));

    keep.start("record", {true, true});
    // A refused inhibitor still counts as a handled message; the worker carries on.
    ASSERT_TRUE(eventually([&] { return keep.handled() == 1; }));
    EXPECT_EQ(bus.active_cookies().size(), 1u);  // the display part still holds
    bus.refuse_login1 = false;
    // The same tag now asks for idle only, so one message shows both the display cookie being
    // dropped and the logind request succeeding on the second try.
    keep.start("record", {false, true});
    ASSERT_TRUE(eventually([&] { return keep.handled() == 2; }));
    EXPECT_TRUE(bus.active_cookies().empty());
    EXPECT_TRUE(eventually([&] { return bus.open_idle_inhibitors() == 1; }));
    // Logging is ended before the file is read back.
    lexora::logging::uninstall();

    std::ifstream in(dir.path / "log.txt");
    std::string text((std::istreambuf_iterator<char>(in)), {});
    EXPECT_NE(text.find("could not keep the machine awake: system: Permission denied"), std::string::npos) << text;
    EXPECT_NE(text.find("\"level\":\"ERROR\""), std::string::npos);
    EXPECT_NE(text.find("lexora::keepawake"), std::string::npos);
}
