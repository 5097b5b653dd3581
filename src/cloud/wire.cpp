/*
 * Turns reply text into typed records and a segment back into text. parse_wire_json feeds the
 * parser's events to StrictSax, which builds the value and leaves a marker entry beside a repeated
 * key; the record readers then fetch their keys through field or required, where the marker
 * becomes an error. A repeated key that no reader asks for therefore passes unnoticed. The as_
 * helpers check type and range before converting, and a mismatch surfaces as WireError. Readers
 * that take text only parse it and hand the value to the overload of the same name.
 */
#include "src/cloud/wire.hpp"

#include <limits>

#include "shell/strict_json.hpp"
#include "src/dispatch.hpp"

namespace lexora::cloud {

namespace {

// Marker under which a repeated key is stored; no service key starts with a control character.
const std::string kDuplicateMarker = "\x01duplicate\x01";

// Builds the value like nlohmann's own parser, but keeps note of repeated keys.
class StrictSax : public nlohmann::json_sax<json> {
public:
    // Set by the first event; holds the finished tree once parsing has succeeded.
    json root;

    bool null() override { return put(json(nullptr)); }
    bool boolean(bool v) override { return put(json(v)); }
    bool number_integer(number_integer_t v) override { return put(json(v)); }
    bool number_unsigned(number_unsigned_t v) override { return put(json(v)); }
    bool number_float(number_float_t v, const string_t&) override { return put(json(v)); }
    bool string(string_t& v) override { return put(json(v)); }
    bool binary(binary_t& v) override { return put(json::binary(v)); }
    // The empty container is put in its place first and filled there through the pointer, so
    // closing it needs no copy.
    bool start_object(std::size_t) override {
        check_depth();
        json* slot = place(json::object());
        stack_.push_back(slot);
        return true;
    }
    // For {"a":1,"a":2} the second "a" adds the marker entry and sends 2 to the scratch key, so
    // "a" keeps 1. A third "a" would overwrite the scratch value.
    bool key(string_t& k) override {
        json& obj = *stack_.back();
        if (obj.contains(k)) {
            obj[kDuplicateMarker + k] = true;
            key_ = kDuplicateMarker + "value\x01" + k;  // the repeated value goes to a scratch key
        } else {
            key_ = k;
        }
        return true;
    }
    bool end_object() override {
        json& obj = *stack_.back();
        for (auto it = obj.begin(); it != obj.end();) {
            // The scratch value only gave the parser somewhere to write; after this the first
            // value and the marker remain. erase returns the next position, so only the other
            // branch advances.
            if (it.key().rfind(kDuplicateMarker + "value\x01", 0) == 0) it = obj.erase(it);
            else ++it;
        }
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        check_depth();
        json* slot = place(json::array());
        stack_.push_back(slot);
        return true;
    }
    bool end_array() override {
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) override {
        // Throwing carries the parser's own description out. WireError is not a json::exception,
        // so the catch in parse_wire_json lets it pass unchanged.
        throw WireError(ex.what());
    }

private:
    // Runs before the new container is pushed, so at most kMaxJsonNesting objects and arrays
    // together are open at once.
    void check_depth() const {
        if (stack_.size() >= shell::kMaxJsonNesting)
            throw WireError("JSON nested deeper than " + std::to_string(shell::kMaxJsonNesting) + " levels");
    }
    bool put(json v) {
        place(std::move(v));
        return true;
    }
    // Stores a value as the root, at the end of an array or under key_, and returns its address.
    // key_ is used up at once, before the keys of a nested object can overwrite it.
    json* place(json v) {
        if (stack_.empty()) {
            root = std::move(v);
            return &root;
        }
        json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(v));
            return &parent.back();
        }
        json& slot = parent[key_];
        slot = std::move(v);
        return &slot;
    }
    // Open containers, outermost first. Only the innermost one grows: push_back may move the
    // elements of an array, but none of them is open at that moment, so the pointers held here
    // stay valid.
    std::vector<json*> stack_;
    std::string key_;
};

WireError invalid_type(const json& v, const std::string& expected) {
    return WireError("invalid type: " + describe_json(v) + ", expected " + expected);
}

void require_object(const json& v, const char* expected) {
    if (!v.is_object()) throw invalid_type(v, expected);
}

// A listed key: nothing when absent, an error when repeated.
const json* field(const json& obj, const char* key) {
    // Checked before the lookup, because the first value still sits under the plain key and would
    // be found.
    if (obj.contains(kDuplicateMarker + key)) throw WireError(std::string("duplicate field `") + key + "`");
    auto it = obj.find(key);
    // Points into `obj`, which must outlive the result. A key with the value null is found, not
    // reported as absent.
    return it == obj.end() ? nullptr : &*it;
}

// Null counts as present, so {"job_id":null} fails later as an invalid type and not here as a
// missing field.
const json& required(const json& obj, const char* key) {
    const json* v = field(obj, key);
    if (!v) throw WireError(std::string("missing field `") + key + "`");
    return *v;
}

std::string as_string(const json& v) {
    if (!v.is_string()) throw invalid_type(v, "a string");
    return v.get<std::string>();
}

// Absent and null read alike; another type is still an error.
std::optional<std::string> as_optional_string(const json* v) {
    if (!v || v->is_null()) return std::nullopt;
    return as_string(*v);
}

// The parser reports non-negative integers as unsigned and negative ones as signed. So -1 gives
// "invalid value", while 1.0 is a float and gives "invalid type".
std::uint64_t as_u64(const json& v) {
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer()) throw WireError("invalid value: integer `" + v.dump() + "`, expected u64");
    throw invalid_type(v, "u64");
}

std::uint32_t as_u32(const json& v) {
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
        return static_cast<std::uint32_t>(v.get<std::uint64_t>());
    // is_number_integer is true for unsigned values too, so 4294967296 lands here as well as -1.
    if (v.is_number_integer()) throw WireError("invalid value: integer `" + v.dump() + "`, expected u32");
    throw invalid_type(v, "u32");
}

std::int64_t as_i64(const json& v) {
    // Compared while still unsigned: 9223372036854775808 would turn negative in the cast.
    if (v.is_number_unsigned()) {
        if (v.get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw WireError("invalid value: integer `" + v.dump() + "`, expected i64");
        return static_cast<std::int64_t>(v.get<std::uint64_t>());
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    throw invalid_type(v, "i64");
}

std::int32_t as_i32(const json& v) {
    if (v.is_number_integer()) {
        // Each kind is compared in its own signedness; 18446744073709551615 read as signed would
        // be -1 and pass the range test.
        bool fits = v.is_number_unsigned() ? v.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())
                                           : (v.get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
                                              v.get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max());
        if (!fits) throw WireError("invalid value: integer `" + v.dump() + "`, expected i32");
        return static_cast<std::int32_t>(v.get<std::int64_t>());
    }
    throw invalid_type(v, "i32");
}

}  // namespace

json parse_wire_json(const std::string& text) {
    StrictSax sax;
    bool ok = false;
    try {
        // The final `true` makes text after the value an error.
        ok = json::sax_parse(text, &sax, json::input_format_t::json, true);
    } catch (const json::exception& e) {
        throw WireError(e.what());
    }
    if (!ok) throw WireError("the reply is not JSON");
    // root is a member, so without the move the whole tree would be copied.
    return std::move(sax.root);
}

CreatedJob read_created_job(const json& v) {
    require_object(v, "struct CreatedJob");
    CreatedJob job;
    job.job_id = as_string(required(v, "job_id"));
    const json& urls = required(v, "upload_urls");
    if (!urls.is_array()) throw invalid_type(urls, "a sequence");
    for (auto& u : urls) job.upload_urls.push_back(as_string(u));
    return job;
}

// The status picks the alternative, and only the keys of that alternative are read: a repeated or
// wrongly typed `code` in a "processing" reply is not noticed.
JobView read_job_view(const json& v) {
    if (!v.is_object()) throw invalid_type(v, "internally tagged enum JobView");
    std::string status = as_string(required(v, "status"));
    if (status == "awaiting_upload") return AwaitingUpload{};
    if (status == "processing") {
        Processing p;
        const json* progress = field(v, "progress");
        // Absent or null leaves the optional empty. Integers are accepted too, so 42 becomes 42.0,
        // and the range is not checked here.
        if (progress && !progress->is_null()) {
            if (!progress->is_number()) throw invalid_type(*progress, "f64");
            p.progress = progress->get<double>();
        }
        return p;
    }
    if (status == "failed") return Failed{as_string(required(v, "code"))};
    if (status == "completed") {
        Completed c;
        c.duration_seconds = as_u64(required(v, "duration_seconds"));
        c.speakers = as_u32(required(v, "speakers"));
        c.download_url = as_string(required(v, "download_url"));
        return c;
    }
    throw WireError("unknown variant `" + status + "`, expected one of `awaiting_upload`, `processing`, `failed`, `completed`");
}

// Both keys are optional, so {} gives an empty record; a value that is not an object still throws.
ErrorBody read_error_body(const json& v) {
    require_object(v, "struct ErrorBody");
    ErrorBody body;
    body.error = as_optional_string(field(v, "error"));
    body.code = as_optional_string(field(v, "code"));
    return body;
}

// The numbers are taken as sent: negative values and a stop before the start are accepted.
Segment read_segment(const json& v) {
    require_object(v, "struct Segment");
    Segment s;
    s.start = as_i64(required(v, "start"));
    s.stop = as_i64(required(v, "stop"));
    s.text = as_string(required(v, "text"));
    const json* speaker = field(v, "speaker");
    if (speaker && !speaker->is_null()) s.speaker = as_i32(*speaker);
    return s;
}

// One unreadable segment fails the whole transcript; an empty array gives a transcript without
// segments.
TranscriptFile read_transcript_file(const json& v) {
    require_object(v, "struct TranscriptFile");
    const json& segments = required(v, "segments");
    if (!segments.is_array()) throw invalid_type(segments, "a sequence");
    TranscriptFile t;
    t.segments.reserve(segments.size());
    for (auto& s : segments) t.segments.push_back(read_segment(s));
    return t;
}

// The parsed value selects the json overload, so these four do not call themselves.
CreatedJob read_created_job(const std::string& text) { return read_created_job(parse_wire_json(text)); }
JobView read_job_view(const std::string& text) { return read_job_view(parse_wire_json(text)); }
ErrorBody read_error_body(const std::string& text) { return read_error_body(parse_wire_json(text)); }
TranscriptFile read_transcript_file(const std::string& text) { return read_transcript_file(parse_wire_json(text)); }

// ordered_json keeps insertion order, so the order of these assignments is the order of the keys
// in the output.
ordered_json segment_json(const Segment& segment) {
    ordered_json out;
    out["start"] = segment.start;
    out["stop"] = segment.stop;
    out["text"] = segment.text;
    if (segment.speaker) out["speaker"] = *segment.speaker;
    return out;
}

// -1 keeps the output on one line and `false` leaves non-ASCII characters unescaped. `replace`
// writes U+FFFD for invalid UTF-8, where the default handler would throw.
std::string write_segment(const Segment& segment) {
    return segment_json(segment).dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace lexora::cloud
