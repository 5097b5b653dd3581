// The credential store service ("plugin:secrets|…") against the session's real Secret Service
// (the unlocked gnome-keyring that scripts/with-session starts), and without one.
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "tests/support/process.hpp"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

constexpr const char* kIdentifier = "com.orvanelworks.lexora";

std::string error_of(const json& answer) {
    if (answer.value("ok", false)) return "";
    return answer["error"].is_string() ? answer["error"].get<std::string>() : answer["error"].dump();
}

// A key name of this run only: the keyring is shared by every test of the session.
std::string unique_key_name() {
    std::random_device rd;
    return "test-key-" + std::to_string(rd()) + std::to_string(rd());
}

// What the session's own tool finds under the application's identifier and the key's name.
std::optional<std::string> secret_tool_lookup(const std::string& name) {
    auto r = run_process({"secret-tool", "lookup", "application", kIdentifier, "name", name});
    if (r.status != 0) return std::nullopt;
    return r.out;
}

// A session bus of our own on which nothing provides or can start a Secret Service.
class BareBus {
public:
    BareBus() {
        fs::path config = dir_.path / "bus.conf";
        std::ofstream(config) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
                                 " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                                 "<busconfig><type>session</type><listen>unix:path="
                              << (dir_.path / "bus").string()
                              << "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                                 "<allow send_destination=\"*\" eavesdrop=\"true\"/><allow eavesdrop=\"true\"/>"
                                 "<allow own=\"*\"/></policy></busconfig>\n";
        daemon_ = std::make_unique<Child>(
            std::vector<std::string>{"dbus-daemon", "--nofork", "--print-address=1", "--config-file=" + config.string()},
            Env{}, dir_.path);
        if (!eventually([&] { return daemon_->stdout_text().find('\n') != std::string::npos; }))
            throw std::runtime_error("dbus-daemon did not start: " + daemon_->stderr_text());
        std::string out = daemon_->stdout_text();
        address_ = out.substr(0, out.find('\n'));
    }
    const std::string& address() const { return address_; }

private:
    TempDir dir_;
    std::unique_ptr<Child> daemon_;
    std::string address_;
};

}  // namespace

TEST(SecretsService, KeySetReadAndDeletedInTheSessionKeyring) {
    ServedApp app;
    std::string name = unique_key_name();
    const std::string value = "sk-test-Value-never-logged-7f3a";

    EXPECT_EQ(app.call("plugin:secrets|get", {{"name", name}}), json());
    EXPECT_EQ(app.call("plugin:secrets|set", {{"name", name}, {"value", value}}), json());
    EXPECT_EQ(app.call("plugin:secrets|get", {{"name", name}}), value);
    EXPECT_EQ(secret_tool_lookup(name), value) << "kept under the application identifier and the key's name";

    app.call("plugin:secrets|set", {{"name", name}, {"value", "replaced ✓"}});
    EXPECT_EQ(app.call("plugin:secrets|get", {{"name", name}}), "replaced ✓");

    // Only the main window may reach the store.
    std::string refused = error_of(app.invoke("plugin:secrets|get", {{"name", name}}, "meeting-prompt"));
    EXPECT_EQ(refused, "plugin:secrets|get not allowed for window `meeting-prompt`: the command is not granted to this window");
    EXPECT_TRUE(error_of(app.invoke("plugin:secrets|set", {{"name", name}}))
                    .starts_with("invalid args `value` for command `set`"));

    EXPECT_EQ(app.call("plugin:secrets|delete", {{"name", name}}), json());
    EXPECT_EQ(app.call("plugin:secrets|get", {{"name", name}}), json());
    EXPECT_EQ(secret_tool_lookup(name), std::nullopt);
    EXPECT_EQ(app.call("plugin:secrets|delete", {{"name", name}}), json());  // already gone: no error

    std::string log = app.log_text();
    EXPECT_EQ(log.find(value), std::string::npos);
    EXPECT_EQ(log.find("replaced ✓"), std::string::npos);
}

TEST(SecretsService, RefusedClearlyWithoutASecretService) {
    TempDir nowhere;
    BareBus bare;
    struct Case {
        std::string bus_address, error_start;
    } cases[] = {
        {"unix:path=" + (nowhere.path / "no-bus").string(), "the credential store is not available: no D-Bus session bus ("},
        {bare.address(),
         "the credential store is not available: no Secret Service (org.freedesktop.secrets) is running on the session bus"},
    };
    for (const auto& c : cases) {
        ServedApp app({}, {{"DBUS_SESSION_BUS_ADDRESS", c.bus_address}});
        for (const auto& [op, args] : std::vector<std::pair<std::string, json>>{
                 {"get", {{"name", "openai"}}}, {"set", {{"name", "openai"}, {"value", "sk-kept-nowhere"}}},
                 {"delete", {{"name", "openai"}}}}) {
            std::string error = error_of(app.invoke("plugin:secrets|" + op, args));
            EXPECT_TRUE(error.starts_with(c.error_start)) << op << ": " << error;
            EXPECT_EQ(error.find("sk-kept-nowhere"), std::string::npos);
        }
    }
}
