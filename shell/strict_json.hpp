#pragma once
// The one reader for JSON from outside the program (pages, files, other processes, the network).
//
// Nesting is limited while reading, before any value is built: the serialiser, comparisons and
// copies of nlohmann::json recurse once per level, so a value nested tens of thousands of levels
// deep would overflow the stack of whichever thread touches it next. The reader itself keeps no
// recursion and uses memory linear in the input.
#include <cstddef>
#include <string>
#include <vector>

#include "shell/json.hpp"

namespace shell {

// The deepest nesting accepted from pages and processes: far beyond any real message, far below
// what the serialiser's recursion can take on a thread's stack.
inline constexpr std::size_t kMaxJsonNesting = 512;

// Thrown when the text nests deeper than allowed. It is a json::exception, so every reader that
// refuses malformed JSON refuses it the same way; its text names the limit.
class JsonNestingError : public json::exception {
public:
    JsonNestingError(std::size_t limit, std::size_t byte);
};

// Thrown when the text holds more values than allowed (each scalar, array and object counts
// once): the built value takes tens of times the text's size, so a reader of large untrusted
// texts bounds it. Also a json::exception.
class JsonSizeError : public json::exception {
public:
    explicit JsonSizeError(std::size_t limit);
};

inline constexpr std::size_t kNoJsonValueLimit = static_cast<std::size_t>(-1);

// Parses one JSON document (a value, then only whitespace). A repeated key keeps its last value.
// Throws json::parse_error on malformed text, JsonNestingError past `max_depth` levels (the
// root array or object is level 1) and JsonSizeError past `max_values` values.
json parse_json_limited(const std::string& text, std::size_t max_depth = kMaxJsonNesting,
                        std::size_t max_values = kNoJsonValueLimit);

// The same, and reports each key that occurs more than once in one object, once, as an "a.b"
// path below the root (nlohmann keeps the last value silently). Paths longer than
// kMaxReportedDuplicatePath bytes are not reported, which keeps the report linear in the input.
inline constexpr std::size_t kMaxReportedDuplicatePath = 256;
json parse_json_noting_duplicates(const std::string& text, std::vector<std::string>& duplicate_paths,
                                  std::size_t max_depth = kMaxJsonNesting, std::size_t max_values = kNoJsonValueLimit);

// The nesting depth of a value (0 for a scalar, 1 for a flat array or object), without recursion.
std::size_t json_nesting(const json& value);

// The JSON text of a value with every invalid UTF-8 sequence in its strings replaced by U+FFFD
// (plain dump() throws on them): for answers and errors that quote paths or names.
std::string dump_replacing_invalid_utf8(const json& value);

// The text with every invalid UTF-8 sequence replaced by U+FFFD.
std::string valid_utf8(const std::string& text);
// The same for every string and object key inside a value, without recursion.
void replace_invalid_utf8(json& value);

}  // namespace shell
