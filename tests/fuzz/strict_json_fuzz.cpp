// libFuzzer target for the reader of JSON from outside (shell/strict_json.hpp): the page bridge's
// request bodies, stores, settings and the other processes' messages all pass through it.
// Checks, beside the absence of crashes and leaks:
// - an accepted value nests no deeper than the limit, serialises, and equals nlohmann's own
//   reading of the same text (a repeated key keeping its last value);
// - a refused text is refused by nlohmann too, unless it was refused for its nesting;
// - the duplicate-noting reader reads the same value, and its report stays linear in the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "shell/strict_json.hpp"

using shell::json;

namespace {

constexpr std::size_t kSmallLimit = 8;  // a second, small limit, so that inputs reach it easily

[[noreturn]] void fail() { std::abort(); }

void check(const std::string& text, std::size_t limit) {
    std::optional<json> ours;
    bool too_deep = false;
    try {
        ours = shell::parse_json_limited(text, limit);
    } catch (const shell::JsonNestingError&) {
        too_deep = true;
    } catch (const json::parse_error&) {
    } catch (const json::out_of_range&) {
    }

    if (ours) {
        if (shell::json_nesting(*ours) > limit) fail();
        (void)ours->dump();  // the reader validates UTF-8: dumping never throws
        if (*ours != json::parse(text)) fail();
    } else if (!too_deep) {
        if (json::accept(text)) fail();
    }

    std::vector<std::string> duplicates;
    try {
        json noted = shell::parse_json_noting_duplicates(text, duplicates, limit);
        if (!ours || noted != *ours) fail();
    } catch (const json::exception&) {
        if (ours) fail();
    }
    std::size_t reported = 0;
    for (auto& d : duplicates) {
        if (d.size() > shell::kMaxReportedDuplicatePath) fail();
        reported += d.size();
    }
    if (reported > text.size() * shell::kMaxReportedDuplicatePath) fail();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    check(text, kSmallLimit);
    check(text, shell::kMaxJsonNesting);
    (void)shell::valid_utf8(text);
    if (json(shell::valid_utf8(text)).dump().empty()) fail();
    return 0;
}
