/*
 * Parses JSON under limits on depth and number of values, and repairs invalid UTF-8 in strings and
 * finished values. parse() runs nlohmann's event parser into LimitedReader, which builds the tree
 * through place() and keeps one Frame per open container; both limits are checked before a value
 * is stored, so oversized input stops early. The same frames carry the key sets and path lengths
 * used to report repeated keys. valid_utf8() repairs one string, and replace_invalid_utf8()
 * applies it to the keys and strings of a whole value.
 */
#include "shell/strict_json.hpp"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <utility>

namespace shell {

JsonNestingError::JsonNestingError(std::size_t limit, std::size_t byte)
    : json::exception(0, ("JSON nested deeper than " + std::to_string(limit) + " levels (at byte " + std::to_string(byte) + ")").c_str()) {}

JsonSizeError::JsonSizeError(std::size_t limit)
    : json::exception(0, ("JSON holds more than " + std::to_string(limit) + " values").c_str()) {}

namespace {

// The byte at which the text first opens its (max_depth + 1)-th level, or the text's end.
std::size_t first_byte_past(const std::string& text, std::size_t max_depth) {
    // Runs only after the limit was hit. With max_depth 2, [[[ gives 2, the index of the third
    // bracket; brackets inside strings do not count.
    std::size_t depth = 0;
    bool in_string = false, escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth > max_depth) return i;
        } else if (c == ']' || c == '}') {
            if (depth) --depth;
        }
    }
    return text.size();
}

// Builds the value the way nlohmann's own parser does (a repeated key keeps its last value),
// counting levels as they open and, on request, noting repeated keys.
class LimitedReader : public nlohmann::json_sax<json> {
public:
    LimitedReader(const std::string& text, std::size_t max_depth, std::size_t max_values,
                  std::vector<std::string>* duplicates)
        : text_(text), max_depth_(max_depth), max_values_(max_values), duplicates_(duplicates) {}

    json root;

    bool null() override { return put(json(nullptr)); }
    bool boolean(bool v) override { return put(json(v)); }
    bool number_integer(number_integer_t v) override { return put(json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return put(json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return put(json(v)); }
    bool string(string_t& v) override { return put(json(std::move(v))); }
    bool binary(binary_t& v) override { return put(json::binary(std::move(v))); }

    bool start_object(std::size_t) override { return open(json::object()); }
    bool start_array(std::size_t) override { return open(json::array()); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }

    // The key waits in key_ until its value arrives in place() or open(). With {"a":1,"a":2,"a":3}
    // the second a is reported and the third is not, because reported already holds it.
    bool key(string_t& k) override {
        key_ = std::move(k);
        if (duplicates_) {
            Frame& frame = frames_.back();
            if (!frame.keys.insert(key_).second) {
                std::size_t length = path_.size() + (path_.empty() ? 0 : 1) + key_.size();
                if (length <= kMaxReportedDuplicatePath) {
                    std::string path = path_.empty() ? key_ : path_ + "." + key_;
                    if (frame.reported.insert(key_).second) duplicates_->push_back(std::move(path));
                }
            }
        }
        return true;
    }

    // Thrown by concrete type: throwing ex itself would slice it to its base class. Since every
    // failure throws, sax_parse() does not return false through this reader.
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        // the parser's own error, with its type
        if (auto* e = dynamic_cast<const json::parse_error*>(&ex)) throw *e;
        if (auto* e = dynamic_cast<const json::out_of_range*>(&ex)) throw *e;
        throw json::parse_error::create(101, 0, ex.what(), nullptr);
    }

private:
    struct Frame {
        // Points into root's tree. It stays valid while the frame is open, because the parent
        // container gets no further element until this one closes.
        json* value;
        std::size_t path_length;  // path_'s length outside this container
        std::set<std::string> keys, reported;
    };

    bool put(json v) {
        place(std::move(v));
        return true;
    }

    json* place(json v) {
        // Containers count as values, keys do not: [1,2] makes three.
        if (++values_ > max_values_) throw JsonSizeError(max_values_);
        if (frames_.empty()) {
            root = std::move(v);
            return &root;
        }
        json& parent = *frames_.back().value;
        if (parent.is_array()) {
            parent.push_back(std::move(v));
            return &parent.back();
        }
        json& slot = parent[key_];
        slot = std::move(v);
        return &slot;
    }

    bool open(json container) {
        // Frames are the open levels: with a limit of 2 the third opening is refused, and a limit
        // of 0 still lets plain values through.
        if (frames_.size() >= max_depth_) throw JsonNestingError(max_depth_, first_byte_past(text_, max_depth_));
        std::size_t outer = path_.size();
        // A container inside an object extends the path by its key; inside an array it keeps it.
        if (duplicates_ && !frames_.empty() && frames_.back().value->is_object()) {
            if (!path_.empty()) path_ += '.';
            path_ += key_;
        }
        // Placed before the push, since place() takes the last frame as the parent. When noting
        // duplicates, {"a":{"b":{}}} makes path_ grow from empty to a, then a.b, and close() cuts
        // it back to each saved length.
        json* slot = place(std::move(container));
        frames_.push_back(Frame{slot, outer, {}, {}});
        return true;
    }

    bool close() {
        if (duplicates_) path_.resize(frames_.back().path_length);
        frames_.pop_back();
        return true;
    }

    const std::string& text_;
    std::size_t max_depth_, max_values_, values_ = 0;
    std::vector<std::string>* duplicates_;
    std::vector<Frame> frames_;
    std::string key_;
    std::string path_;  // the path of the innermost open container, one string for all levels
};

json parse(const std::string& text, std::size_t max_depth, std::size_t max_values, std::vector<std::string>* duplicates) {
    LimitedReader reader(text, max_depth, max_values, duplicates);
    if (!json::sax_parse(text, &reader, json::input_format_t::json, true)) throw std::logic_error("the JSON reader stopped");
    return std::move(reader.root);
}

}  // namespace

json parse_json_limited(const std::string& text, std::size_t max_depth, std::size_t max_values) {
    return parse(text, max_depth, max_values, nullptr);
}

// Paths are added to what the vector already holds, and those found before an error stay in it.
json parse_json_noting_duplicates(const std::string& text, std::vector<std::string>& duplicates, std::size_t max_depth,
                                  std::size_t max_values) {
    return parse(text, max_depth, max_values, &duplicates);
}

// Counts levels as the reader's limit does: 0 for a plain value, 1 for [], 2 for [[1],2]. An
// explicit stack replaces recursion, so this walk of a deep value cannot exhaust the call stack.
std::size_t json_nesting(const json& value) {
    std::size_t deepest = 0;
    std::vector<std::pair<const json*, std::size_t>> pending{{&value, 0}};
    while (!pending.empty()) {
        auto [v, depth] = pending.back();
        pending.pop_back();
        if (!v->is_structured()) continue;
        deepest = std::max(deepest, depth + 1);
        for (const json& child : *v) pending.push_back({&child, depth + 1});
    }
    return deepest;
}

std::string dump_replacing_invalid_utf8(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string valid_utf8(const std::string& s) {
    static const char kReplacement[] = "\xEF\xBF\xBD";
    std::string out;
    out.reserve(s.size());
    std::size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // A lead byte 110xxxxx means 2 bytes, 1110xxxx 3 and 11110xxx 4; anything else, such as a
        // stray continuation byte, gets 0 and is invalid.
        std::size_t len = (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        bool ok = len && i + len <= n;
        std::uint32_t cp = len == 2 ? c & 0x1f : len == 3 ? c & 0x0f : c & 0x07;
        for (std::size_t k = 1; ok && k < len; ++k) {
            unsigned char cc = static_cast<unsigned char>(s[i + k]);
            if ((cc >> 6) != 2) ok = false;
            cp = (cp << 6) | (cc & 0x3f);
        }
        // Refuses values written with more bytes than needed (C0 80 would be 0), those above
        // 0x10ffff, and surrogates.
        if (ok && ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
                   (cp >= 0xd800 && cp <= 0xdfff)))
            ok = false;
        if (ok) {
            out.append(s, i, len);
            i += len;
        } else {
            out += kReplacement;
            // Moves on by one byte only, so in C3 41 the 41 survives as the letter A.
            ++i;
        }
    }
    return out;
}

void replace_invalid_utf8(json& value) {
    std::vector<json*> pending{&value};
    while (!pending.empty()) {
        json* v = pending.back();
        pending.pop_back();
        if (v->is_string()) {
            std::string& text = v->get_ref<std::string&>();
            std::string repaired = valid_utf8(text);
            if (repaired != text) text = std::move(repaired);
        } else if (v->is_array()) {
            for (json& child : *v) pending.push_back(&child);
        } else if (v->is_object()) {
            bool keys_valid = true;
            for (auto& [key, child] : v->items())
                if (valid_utf8(key) != key) keys_valid = false;
            if (!keys_valid) {
                // Keys cannot be changed in place, so the object is rebuilt. Two keys that become
                // equal after repair leave one member, with the later value.
                json repaired = json::object();
                for (auto& [key, child] : v->items()) repaired[valid_utf8(key)] = std::move(child);
                *v = std::move(repaired);
            }
            // Queued after the rebuild, as earlier pointers would refer to the moved-from
            // children.
            for (auto& [key, child] : v->items()) pending.push_back(&child);
        }
    }
}

}  // namespace shell
