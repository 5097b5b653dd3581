#pragma once
// The settings file "app_config.json" in the configuration folder and the one settings store
// that the whole process shares over it.
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "shell/app.hpp"
#include "shell/json.hpp"
#include "shell/store.hpp"

namespace lexora {

using shell::json;

inline constexpr const char* kConfigFileName = "app_config.json";

// The waits of the settings store and its watcher. Tests put a shorter record under the
// application's management (app.manage) before the store is opened or the watcher started.
struct ConfigTiming {
    std::chrono::milliseconds auto_save_delay{100};  // a change is saved this long after the last change
    std::chrono::milliseconds quiet_period{200};     // the watcher folds notifications closer than this
    std::shared_ptr<const shell::Clock> clock = shell::steady_clock();  // what both waits go by
};
ConfigTiming config_timing(shell::App& app);

// The configuration folder joined with "app_config.json". Throws lexora::Error when the
// configuration folder is unknown.
std::filesystem::path config_file_path(shell::App& app);

// The settings store over "app_config.json": the instance already open, or a new one (a missing
// or malformed file gives an empty store). Throws lexora::Error when the folder is unknown.
std::shared_ptr<shell::Store> config_store(shell::App& app);

// Why the settings file cannot be used as settings: it exists but is unreadable, empty, not JSON
// or not one JSON object. Nothing when it is missing or holds an object. The store then starts
// from its defaults and leaves the file alone until a setting changes; start-up logs this.
std::optional<std::string> config_file_fault(const std::filesystem::path& file);

// Has the store re-read the file (merging). Throws lexora::Error whose message is the store's
// error in diagnostic form.
void reload_config_store(shell::App& app);

// Equality of two JSON values by value and number kind: 1 and 1.0 differ, 1 and 1u do not;
// object member order plays no part.
bool same_json(const json& a, const json& b);

}  // namespace lexora
