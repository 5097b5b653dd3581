#pragma once
// An in-process application for unit tests: a shell::App over a front end without windows that
// runs posted tasks at once on the calling thread and records what it delivers to pages and the
// exit codes it is asked to quit with.
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "tests/support/process.hpp"

namespace testsupport {

class RecordingFrontend : public shell::Frontend {
public:
    bool is_desktop() const override { return desktop; }
    void post(std::function<void()> task) override { task(); }
    int run() override { return 0; }
    void quit(int code) override {
        std::lock_guard lock(mutex);
        quit_codes.push_back(code);
    }
    void window_created(const std::string&) override {}
    void window_changed(const std::string&) override {}
    void window_destroyed(const std::string&) override {}
    void deliver(const std::string& label, const json& message) override {
        std::lock_guard lock(mutex);
        delivered.push_back(message);
        deliveries.push_back({label, message});
    }
    std::vector<shell::Monitor> monitors() override { return {shell::Monitor{"test", 0, 0, 1920, 1080, 1.0, true}}; }
    std::optional<std::pair<int, int>> cursor_position() override { return std::nullopt; }
    std::optional<std::string> webview_version() override { return std::nullopt; }

    struct Delivery {
        std::string label;  // "" = every window
        json message;       // {"event","payload"}
    };
    std::vector<Delivery> events() {
        std::lock_guard lock(mutex);
        return deliveries;
    }

    bool desktop = false;
    std::mutex mutex;
    std::vector<json> delivered;  // the messages alone, in order
    std::vector<Delivery> deliveries;
    std::vector<int> quit_codes;
};

struct TestApp {
    TempDir root;  // config, data, cache, home and tmp folders live below it

    explicit TestApp(bool with_main_window = false, std::string icon_png = "PNG") {
        shell::Manifest m;
        m.product_name = "Lexora AI";
        m.version = "1.0.0";
        m.identifier = "com.orvanelworks.lexora";
        m.icon_png = std::move(icon_png);
        shell::AppPaths p;
        p.config = root.path / "config";
        p.data = p.local_data = root.path / "data";
        p.cache = root.path / "cache";
        p.log = p.config;
        p.home = root.path / "home";
        p.temp = root.path / "tmp";
        auto f = std::make_unique<RecordingFrontend>();
        frontend = f.get();
        app = std::make_unique<shell::App>(m, p, std::move(f));
        if (with_main_window) {
            shell::WindowOptions o;
            o.label = "main";
            app->create_window(o);
        }
    }
    std::vector<json> delivered() {
        std::lock_guard lock(frontend->mutex);
        return frontend->delivered;
    }

    RecordingFrontend* frontend = nullptr;
    std::unique_ptr<shell::App> app;
};

}  // namespace testsupport
