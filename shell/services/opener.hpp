#pragma once
// What the opener service calls to reach the desktop; tests replace it (app.manage before
// register_services, or by changing the members of the managed value).
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "shell/app.hpp"

namespace shell::services {

struct OpenerHooks {
    std::function<void(const std::string& url)> open_url;
    std::function<void(const std::vector<std::filesystem::path>& paths)> reveal;
};

// The managed hooks (the desktop's launchers unless a test put its own first).
OpenerHooks& opener_hooks(App& app);

}  // namespace shell::services
