#pragma once
// The Range header of a GET for one file, read as RFC 9110 says: a header in another unit or
// one that does not parse is ignored (the whole file is the answer); a byte range set none of
// whose ranges overlaps the file is unsatisfiable (416 with "bytes */SIZE"). Both front ends
// answer local files through this one reading.
#include <cstdint>
#include <string_view>

namespace shell::services {

struct ByteRange {
    enum class Kind { Whole, Part, Unsatisfiable };
    Kind kind = Kind::Whole;
    std::uint64_t first = 0, last = 0;  // inclusive, within the file (Kind::Part only)
};

// The first satisfiable range of the header's set, clipped to the file's size.
ByteRange parse_byte_range(std::string_view header, std::uint64_t size);

}  // namespace shell::services
