/*
 * Locates, opens, checks and reloads the settings file, and compares JSON values. The store
 * functions build on each other: reload_config_store asks config_store for the store, which takes
 * its path from config_file_path and its delay and clock from config_timing. config_file_fault
 * reads the file directly, without opening the store.
 */
#include "src/config_store.hpp"

#include <cerrno>
#include <fstream>
#include <sstream>

#include "src/errors.hpp"

namespace lexora {

ConfigTiming config_timing(shell::App& app) {
    if (auto timing = app.try_state<ConfigTiming>()) return *timing;
    return ConfigTiming{};
}

std::filesystem::path config_file_path(shell::App& app) {
    const std::filesystem::path& folder = app.paths().config;
    if (folder.empty()) throw Error("the app config directory could not be resolved");
    return folder / kConfigFileName;
}

std::shared_ptr<shell::Store> config_store(shell::App& app) {
    std::filesystem::path file = config_file_path(app);
    ConfigTiming timing = config_timing(app);
    shell::StoreOptions options;
    options.auto_save_delay = timing.auto_save_delay;
    options.clock = timing.clock;
    return shell::store_collection(app).open(file, options);
}

std::optional<std::string> config_file_fault(const std::filesystem::path& file) {
    std::error_code ec;
    // The error_code form does not throw; a failed existence check reads as false and so counts as
    // a missing file.
    if (!std::filesystem::exists(file, ec)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return "it cannot be read: " + shell::os_error_text(errno);
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::string("it cannot be read");
    std::string content = text.str();
    // Whitespace alone is reported as empty here, before the parser would call it a syntax error.
    if (content.find_first_not_of(" \t\r\n") == std::string::npos) return std::string("it is empty");
    json value;
    try {
        value = shell::parse_json_document(content);
    } catch (const std::exception& e) {
        return std::string("it is not JSON: ") + e.what();
    }
    // A file holding [1] parses but gives "it holds a JSON array, not an object".
    if (!value.is_object()) return std::string("it holds a JSON ") + value.type_name() + ", not an object";
    return std::nullopt;
}

void reload_config_store(shell::App& app) {
    auto store = config_store(app);
    try {
        store->reload();
    } catch (const shell::StoreError& e) {
        throw Error(e.debug());
    }
}

namespace {

enum class Kind { Null, Bool, Integer, Float, String, Array, Object, Other };

// Folds signed and unsigned integers into one kind, since the library stores them as different
// types, but keeps floats apart.
Kind kind_of(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return Kind::Null;
        case json::value_t::boolean: return Kind::Bool;
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return Kind::Integer;
        case json::value_t::number_float: return Kind::Float;
        case json::value_t::string: return Kind::String;
        case json::value_t::array: return Kind::Array;
        case json::value_t::object: return Kind::Object;
        default: return Kind::Other;
    }
}

// Compares signs first because a negative value read as unsigned wraps: -1 would equal
// 18446744073709551615. Two negatives are compared as signed, and all other pairs as unsigned,
// which covers the full non-negative range.
bool same_integer(const json& a, const json& b) {
    bool a_neg = a.is_number_integer() && !a.is_number_unsigned() && a.get<std::int64_t>() < 0;
    bool b_neg = b.is_number_integer() && !b.is_number_unsigned() && b.get<std::int64_t>() < 0;
    if (a_neg != b_neg) return false;
    if (a_neg) return a.get<std::int64_t>() == b.get<std::int64_t>();
    return a.get<std::uint64_t>() == b.get<std::uint64_t>();
}

}  // namespace

bool same_json(const json& a, const json& b) {
    Kind kind = kind_of(a);
    if (kind != kind_of(b)) return false;
    switch (kind) {
        case Kind::Integer: return same_integer(a, b);
        case Kind::Float: return a.get<double>() == b.get<double>();
        case Kind::Array: {
            if (a.size() != b.size()) return false;
            for (std::size_t i = 0; i < a.size(); ++i)
                if (!same_json(a[i], b[i])) return false;
            return true;
        }
        case Kind::Object: {
            // Keys are unique within an object, so with equal sizes, finding each key of a in b
            // proves that b has no extra ones.
            if (a.size() != b.size()) return false;
            for (auto it = a.begin(); it != a.end(); ++it) {
                auto other = b.find(it.key());
                if (other == b.end() || !same_json(*it, *other)) return false;
            }
            return true;
        }
        // Null, booleans and strings need no kind rule of their own, so the library's equality
        // serves.
        default: return a == b;
    }
}

}  // namespace lexora
