#include "src/setup.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "src/app_info.hpp"
#include "src/entry.hpp"
#include "src/errors.hpp"
#include "src/logging.hpp"
#include "src/windows.hpp"

namespace lexora {

namespace {

constexpr const char* kTarget = "lexora::setup";

[[noreturn]] void stop(const std::string& message) {
    std::fprintf(stderr, "%s\n", message.c_str());
    std::fflush(stderr);
    std::_Exit(101);
}

void create_folder_or_stop(const std::filesystem::path& folder, const char* what) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder)) stop(std::string("cant create ") + what + " directory at " + folder.string());
}

}  // namespace

void setup_app(shell::App& app) {
    // 1-2: the application's folders.
    create_folder_or_stop(app.paths().local_data, "local app data");
    create_folder_or_stop(app.paths().config, "app config");

    // 5: logging.
    try {
        init_logging(app);
    } catch (const Error& e) {
        stop(e.text());
    }

    // 7
    LOG_DEBUG(kTarget, "Lexora AI App Running");

    // 11: the web view's version.
    if (auto version = app.frontend().webview_version()) LOG_DEBUG(kTarget, "webview version: {}", *version);

    // 13: what runs.
    LOG_DEBUG(kTarget, "Executable Architecture: {}", "x86_64");
    LOG_DEBUG(kTarget, "APP VERSION: {}", app.manifest().version);
    LOG_DEBUG(kTarget, "COMMIT HASH: {}", commit_hash());
    LOG_DEBUG(kTarget, "App Info: {}", app_info());

    // 14: the main window.
    try {
        app.create_window(main_window_options(started_hidden(launch_argv())));
    } catch (const std::exception& e) {
        LOG_ERROR(kTarget, "{}", e.what());
    }
}

}  // namespace lexora
