#include "src/analytics.hpp"

#include "src/logging.hpp"

namespace lexora {

void track_analytics(const std::string& name, const std::optional<shell::json>& props) {
    (void)props;  // no analytics destination is configured: nothing is stored or sent
    LOG_DEBUG("lexora::analytics",
              "analytics track_event failed for '{}': the build settings for the analytics application key "
              "and for the analytics base address are empty, so the destination is not set",
              name);
}

}  // namespace lexora
