// Service "resources": close {rid} → null. Closes a resource of the calling window (an HTTP
// request or body, an open file). Shared store ids stay open: other windows and the backend use
// the same store.
#include "shell/services/register.hpp"
#include "shell/services/service.hpp"

namespace shell::services {

void register_resources_service(App& app) {
    Service s("resources");
    s.op("close", [](Call& c) -> json {
        auto rid = arg_u64(c, "rid");
        auto kind = resources(c.app).kind_of(rid);
        if (!kind) throw ServiceError("resource id " + std::to_string(rid) + " is invalid");
        if (*kind != "store" && !resources(c.app).close(rid, c.window()))
            throw ServiceError("resource id " + std::to_string(rid) + " is invalid");
        return nullptr;
    });
    s.install(app);
}

}  // namespace shell::services
