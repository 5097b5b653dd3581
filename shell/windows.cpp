/*
 * Keeps window state in one map keyed by label. Each method holds the same mutex for its whole
 * body, so calls from several threads take turns. Lookups return copies, which may be out of date
 * as soon as the lock is released.
 */
#include "shell/windows.hpp"

namespace shell {

bool WindowRegistry::add(const WindowOptions& options) {
    std::lock_guard lock(mutex_);
    if (windows_.count(options.label)) return false;
    WindowInfo info;
    info.options = options;
    info.visible = options.visible;
    // The cast drops the fraction, so 800.9 becomes 800.
    info.width = static_cast<int>(options.width);
    info.height = static_cast<int>(options.height);
    windows_.emplace(options.label, info);
    return true;
}

bool WindowRegistry::remove(const std::string& label) {
    std::lock_guard lock(mutex_);
    return windows_.erase(label) > 0;
}

bool WindowRegistry::exists(const std::string& label) const {
    std::lock_guard lock(mutex_);
    return windows_.count(label) > 0;
}

std::optional<WindowInfo> WindowRegistry::get(const std::string& label) const {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return std::nullopt;
    return it->second;
}

std::vector<std::string> WindowRegistry::labels() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (auto& [label, _] : windows_) out.push_back(label);
    return out;
}

// The change runs with the mutex held and must not call back into this registry: the mutex is not
// recursive.
bool WindowRegistry::update(const std::string& label, const std::function<void(WindowInfo&)>& change) {
    std::lock_guard lock(mutex_);
    auto it = windows_.find(label);
    if (it == windows_.end()) return false;
    change(it->second);
    return true;
}

}  // namespace shell
