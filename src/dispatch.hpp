#pragma once
// The command dispatcher: every call from a page names one of the application's commands; the
// dispatcher finds it in one table, decodes its arguments and answers with its result or error.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/json.hpp"

namespace lexora {

using shell::json;

// A member that is missing or cannot be decoded: answered before the command runs.
struct InvalidArgs : std::exception {
    explicit InvalidArgs(std::string text) : text(std::move(text)) {}
    std::string text;
    const char* what() const noexcept override { return text.c_str(); }
};

// What a decoder throws for a value of the wrong shape; the dispatcher adds the key and command.
struct DecodeError : std::exception {
    explicit DecodeError(std::string reason) : reason(std::move(reason)) {}
    std::string reason;
    const char* what() const noexcept override { return reason.c_str(); }
};

// Decoders of plain argument types; each throws DecodeError with the JSON decoder's wording.
bool decode_bool(const json& v);
std::string decode_string(const json& v);
std::int64_t decode_i64(const json& v);
std::uint64_t decode_u64(const json& v);
std::uint32_t decode_u32(const json& v);
double decode_f64(const json& v);
std::vector<std::string> decode_string_list(const json& v);
std::string describe_json(const json& v);  // "integer `5`", "string \"a\"", "null", ...
// For records: reads a member of an object, "missing field `key`" when absent.
const json& require_field(const json& object, const char* key);
void require_object(const json& v, const char* expected);  // "invalid type: ..., expected <expected>"

struct CommandContext {
    shell::App& app;
    const shell::Invocation& call;

    const std::string& window() const { return call.window; }

    // A required argument: missing, null or undecodable members throw InvalidArgs.
    template <class Decoder>
    auto arg(const char* key, Decoder decode) const -> decltype(decode(std::declval<const json&>())) {
        const json& v = member(key, true);
        try {
            return decode(v);
        } catch (const DecodeError& e) {
            throw invalid(key, e.reason);
        }
    }
    // An optional argument: missing or null gives nothing.
    template <class Decoder>
    auto optional_arg(const char* key, Decoder decode) const
        -> std::optional<decltype(decode(std::declval<const json&>()))> {
        const json& v = member(key, false);
        if (v.is_null()) return std::nullopt;
        try {
            return decode(v);
        } catch (const DecodeError& e) {
            throw invalid(key, e.reason);
        }
    }
    InvalidArgs invalid(const char* key, const std::string& reason) const;

private:
    const json& member(const char* key, bool required) const;
};

enum class Mode { Sync, Async };

// A command: returns its JSON result or throws Error, CommandError, FixedFailure or InvalidArgs.
using CommandFn = json (*)(CommandContext& ctx);

struct CommandEntry {
    const char* name;
    Mode mode;
    CommandFn fn;  // nullptr: not built yet, answered with a "not implemented yet" error
};

const std::vector<CommandEntry>& command_table();

// Installed as the shell's command handler; false when the name is not in the table.
bool dispatch_command(shell::App& app, shell::Invocation& call);

// Runs one command and answers the call (exposed for tests).
void run_command(shell::App& app, const CommandEntry& entry, const shell::Invocation& call);

}  // namespace lexora
