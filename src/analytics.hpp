#pragma once
// Analytics events are only written to the log.
#include <optional>
#include <string>

#include "shell/json.hpp"

namespace lexora {

void track_analytics(const std::string& name, const std::optional<shell::json>& props);

}  // namespace lexora
