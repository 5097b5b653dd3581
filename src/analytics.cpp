#include "src/analytics.hpp"

#include "src/logging.hpp"

namespace lexora {

void track_analytics(const std::string& name, const std::optional<shell::json>& props) {
    LOG_INFO("lexora::analytics", "analytics event {} {}", name, props ? props->dump() : "null");
}

}  // namespace lexora
