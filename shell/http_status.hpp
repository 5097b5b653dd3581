#pragma once
// Standard reason phrases of HTTP status codes. HTTP/2 carries none on the wire, so every place
// that shows a status as text takes its phrase from this one table.
#include <optional>
#include <string_view>

namespace shell {

std::optional<std::string_view> http_reason_phrase(long status);

}  // namespace shell
