#pragma once
// Notices edits of "app_config.json" made outside the settings store (an editor, a sync tool),
// brings the store up to date and announces them with "config-changed".
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "shell/app.hpp"
#include "shell/clock.hpp"

namespace lexora {

// One notification of the folder watch: an event (its kind and paths) or a watch error.
struct WatchMessage {
    bool error = false;
    std::string kind;  // "create", "modify", "rename", "remove", "access", "other"; or the error's kind
    std::vector<std::filesystem::path> paths;
};

// The watcher's filter: an event counts when one of its paths is named exactly "app_config.json"
// (any folder, any kind). A watch error is logged at WARN and does not count.
bool is_config_file_event(const WatchMessage& message);

// The watch of the configuration folder and its thread; dropping it stops the thread.
// Notifications of the log files ("log_<YYYY-MM-DD>.txt", written in the same folder, also by the
// watcher itself) are dropped as they are read: they neither begin nor prolong a batch.
class ConfigWatcher {
public:
    // The quiet period goes by `clock`. Throws lexora::Error.
    ConfigWatcher(shell::App& app, std::filesystem::path folder, std::filesystem::path file,
                  std::chrono::milliseconds quiet_period, std::shared_ptr<const shell::Clock> clock = shell::steady_clock());
    ~ConfigWatcher();
    ConfigWatcher(const ConfigWatcher&) = delete;
    ConfigWatcher& operator=(const ConfigWatcher&) = delete;

private:
    enum class Wait { Messages, Timeout, Stopped };
    Wait wait_messages(int timeout_ms, std::vector<WatchMessage>& out);
    void watch_config_file();

    shell::App& app_;
    std::filesystem::path folder_, file_;
    std::chrono::milliseconds quiet_period_;
    std::shared_ptr<const shell::Clock> clock_;
    int inotify_fd_ = -1;
    int stop_fd_ = -1;
    std::thread thread_;
};

// Watches the configuration folder (not recursively) and starts the watcher thread.
// Throws lexora::Error when the watch cannot be set up.
std::shared_ptr<ConfigWatcher> start_config_watcher(shell::App& app);

// Handles one batch that concerned the settings file: reads and parses it, compares it with the
// store, and when they differ merges it into the store and emits "config-changed". Keys the store
// changed and has not saved yet keep the store's value, in the store and in the event. The
// store's own saves are recognised by their content and cause nothing, except a save that took in
// an outside edit made while a change waited for it: that edit is announced once, with the saved
// object. Failures are logged at WARN.
void apply_external_config_change(shell::App& app, const std::filesystem::path& file);

}  // namespace lexora
