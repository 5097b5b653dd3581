// Service "app": the application's identity from the manifest.
//   name → "Lexora AI"   version → "1.0.0"   identifier → "com.orvanelworks.lexora"
//   shell_version → the shell's own version   bundle_type → null (not installed from a bundle)
//   deployment_settings → the deployment settings a page may know, as the application read them
//       at start (environment overrides applied; never a key): {claudeBase: "https://…", …}
//   register_listener {event} → listener id   remove_listener {id} → null (no such events here)
#include <atomic>

#include "shell/services/register.hpp"
#include "shell/services/service.hpp"

namespace shell::services {

inline constexpr const char* kShellVersion = "1.0.0";

void register_app_service(App& app) {
    Service s("app");
    s.op("name", [](Call& c) -> json { return c.app.manifest().product_name; });
    s.op("version", [](Call& c) -> json { return c.app.manifest().version; });
    s.op("identifier", [](Call& c) -> json { return c.app.manifest().identifier; });
    s.op("shell_version", [](Call&) -> json { return kShellVersion; });
    s.op("bundle_type", [](Call&) -> json { return nullptr; });
    s.op("deployment_settings", [](Call& c) -> json { return c.app.manifest().page_deployment_settings; });
    s.op("register_listener", [](Call& c) -> json {
        static std::atomic<std::uint64_t> next{1};
        arg_string(c, "event");
        return next++;
    });
    s.op("remove_listener", [](Call&) -> json { return nullptr; });
    s.install(app);
}

}  // namespace shell::services
