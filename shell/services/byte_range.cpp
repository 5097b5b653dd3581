/*
 * Turns a Range header and a file size into one answer: the whole file, one inclusive part, or
 * unsatisfiable. The set is first parsed in full into RangeItem values without regard to the size,
 * then a second pass takes the first item that overlaps the file. The split matters because one
 * malformed item anywhere discards the set, even when an earlier item would have served.
 */
#include "shell/services/byte_range.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace shell::services {

namespace {

bool is_ows(char c) { return c == ' ' || c == '\t'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_ows(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_ows(s.back())) s.remove_suffix(1);
    return s;
}

std::optional<std::uint64_t> number(std::string_view s) {
    // An empty string is refused rather than read as 0, and a longer run is refused even if the
    // extra digits are leading zeros.
    if (s.empty() || s.size() > 19) return std::nullopt;  // 19 digits always fit in 64 bits
    std::uint64_t n = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return n;
}

bool unit_is_bytes(std::string_view unit) {
    if (unit.size() != 5) return false;
    // Setting bit 0x20 turns an ASCII capital into its small letter, so "Bytes" matches too.
    for (std::size_t i = 0; i < 5; ++i)
        if ((unit[i] | 0x20) != "bytes"[i]) return false;
    return true;
}

// One range of the set: {first, last} with last possibly past the end; a suffix range as
// {nullopt, n}.
struct RangeItem {
    std::optional<std::uint64_t> first;
    std::uint64_t last_or_suffix = 0;
    bool open_end = false;
};

std::optional<RangeItem> parse_range_item(std::string_view text) {
    // Splitting at the first dash leaves a further one to number(), which refuses it: "1-2-3"
    // gives "1" and "2-3".
    auto dash = text.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    std::string_view a = text.substr(0, dash), b = text.substr(dash + 1);
    RangeItem item;
    if (a.empty()) {
        auto n = number(b);
        if (!n) return std::nullopt;
        item.last_or_suffix = *n;
        return item;
    }
    item.first = number(a);
    if (!item.first) return std::nullopt;
    if (b.empty()) {
        item.open_end = true;
        return item;
    }
    auto last = number(b);
    if (!last || *last < *item.first) return std::nullopt;  // an invalid range makes the set invalid
    item.last_or_suffix = *last;
    return item;
}

}  // namespace

ByteRange parse_byte_range(std::string_view header, std::uint64_t size) {
    ByteRange whole;
    auto eq = header.find('=');
    if (eq == std::string_view::npos || !unit_is_bytes(trim(header.substr(0, eq)))) return whole;
    std::vector<RangeItem> items;
    std::string_view rest = header.substr(eq + 1);
    while (true) {
        auto comma = rest.find(',');
        std::string_view item = trim(rest.substr(0, comma));
        if (!item.empty()) {  // list syntax allows empty elements
            auto parsed = parse_range_item(item);
            if (!parsed) return whole;
            items.push_back(*parsed);
        }
        if (comma == std::string_view::npos) break;
        rest.remove_prefix(comma + 1);
    }
    if (items.empty()) return whole;
    for (const RangeItem& s : items) {
        if (!s.first) {  // the last n bytes
            if (s.last_or_suffix == 0 || size == 0) continue;
            // A suffix longer than the file takes all of it: "-500" of 200 bytes gives 0 to 199.
            std::uint64_t n = std::min(s.last_or_suffix, size);
            return {ByteRange::Kind::Part, size - n, size - 1};
        }
        if (*s.first >= size) continue;
        // The skip above means size > 0 here, so size - 1 cannot wrap. For size 150,
        // "bytes=200-,100-999" skips the first item and gives 100 to 149.
        std::uint64_t last = s.open_end ? size - 1 : std::min(s.last_or_suffix, size - 1);
        return {ByteRange::Kind::Part, *s.first, last};
    }
    return {ByteRange::Kind::Unsatisfiable, 0, 0};
}

}  // namespace shell::services
