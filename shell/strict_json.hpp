#pragma once
#include <string>
#include <vector>

#include "shell/json.hpp"

namespace shell {

// Parses JSON and reports every key that occurs twice in one object, as "a.b" paths below the
// root (nlohmann keeps the last value silently). Throws json::parse_error on malformed text.
json parse_json_noting_duplicates(const std::string& text, std::vector<std::string>& duplicate_paths);

}  // namespace shell
