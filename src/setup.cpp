#include "src/setup.hpp"

#include <filesystem>

#include "shell/services/autostart.hpp"
#include "src/app_info.hpp"
#include "src/audio/recording_home.hpp"
#include "src/config_store.hpp"
#include "src/config_watcher.hpp"
#include "src/cleaner.hpp"
#include "src/crash.hpp"
#include "src/entry.hpp"
#include "src/errors.hpp"
#include "src/logging.hpp"
#include "src/meeting_prompt/commands.hpp"
#include "src/tools.hpp"
#include "src/start_report.hpp"
#include "src/url_protocol.hpp"
#include "src/windows.hpp"

namespace lexora {

namespace {

constexpr const char* kTarget = "lexora::setup";

// A folder that cannot be made (a full disk, a file in its way) does not end the start: what needs
// it fails on its own, and the user is told.
void create_folder_or_say(const std::filesystem::path& folder, const char* what) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || !std::filesystem::is_directory(folder))
        note_start_problem(std::string("cant create ") + what + " directory at " + folder.string() +
                           (ec ? ": " + ec.message() : std::string()));
}

}  // namespace

void setup_app(shell::App& app, bool owns_working_folders) {
    // 1-2: the application's folders.
    create_folder_or_say(app.paths().local_data, "local app data");
    create_folder_or_say(app.paths().config, "app config");

    // 3: the settings store over "app_config.json" (a failure ends start-up through the build).
    config_store(app);

    // 4: the crash callback's application handle.
    set_app_handle(&app);

    // 5: logging. Without its file the console still logs, and what went wrong so far is logged now.
    try {
        init_logging(app);
    } catch (const Error& e) {
        note_start_problem(e.text());
    }
    log_start_problems();

    // A settings file that cannot be used gives the defaults; say so once (the file is kept).
    try {
        if (auto fault = config_file_fault(config_file_path(app)))
            LOG_WARN(kTarget, "{} is not used: {}; the defaults apply and the file stays until a setting changes",
                     kConfigFileName, *fault);
    } catch (const Error& e) {
        log_error(e);
    }

    // Today's working folder, where a recording is written: one that cannot be made is said now,
    // before a recording needs it.
    try {
        (void)day_temp_dir();
    } catch (const Error& e) {
        note_start_problem(e.text());
    }

    // What an earlier run left of its recordings is recovered before the cleaner looks at the
    // working folders, and the cleaner keeps every folder that holds one. Only the owner of the
    // working folders recovers and cleans them: another instance may be writing there.
    if (owns_working_folders) {
        try {
            audio::recover_recordings(app);
        } catch (const std::exception& e) {
            log_error(Error(std::string("recovering recordings failed: ") + e.what()));
        }
    }

    // 6: the start-up cleaner.
    for (auto stage : {clean_old_logs, clean_old_temp_folders, clean_updater_leftovers}) {
        if (!owns_working_folders && stage == clean_old_temp_folders) continue;
        try {
            stage(app);
        } catch (const Error& e) {
            log_error(e);
        } catch (const std::exception& e) {
            log_error(Error(e.what()));
        }
    }

    // 7
    LOG_DEBUG(kTarget, "Lexora AI App Running");

    // 8: refresh the autostart registration (a failed query is skipped silently).
    try {
        if (shell::services::autostart_enabled(app)) {
            try {
                shell::services::enable_autostart(app);
            } catch (const std::exception& e) {
                log_error(Error(std::string("failed to refresh autostart registration: ") + e.what()));
            }
        }
    } catch (const std::exception&) {
    }

    // 9: the settings-file watcher.
    try {
        app.manage(start_config_watcher(app));
    } catch (const Error& e) {
        LOG_ERROR(kTarget, "could not start config watcher: {}", e.text());
    }

    // 10: the crash handler.
    attach_crash_handler(app);

    // 11: the web view's version.
    if (auto version = app.frontend().webview_version()) LOG_DEBUG(kTarget, "webview version: {}", *version);

    // 12: the URL protocol.
    try {
        register_url_protocol();
    } catch (const Error& e) {
        LOG_ERROR(kTarget, "{}", e.text());
    }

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

    // 15: meeting detection.
    init_meeting_prompt(app);
}

}  // namespace lexora
