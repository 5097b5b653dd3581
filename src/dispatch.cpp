/*
 * Turns a page's call into a run of one table entry and an answer. dispatch_command searches the
 * table by name and runs the entry at once or in a spawned task; run_command then builds a
 * CommandContext, calls the function and sends its result or its error back through the call.
 * Commands read their arguments through the context, which uses the decoders here: a decoder
 * reports only what is wrong with the value, and the context adds the key and the command name.
 * The table is a function-local static, so references to its entries stay valid while tasks run.
 */
#include "src/dispatch.hpp"

#include <cmath>
#include <limits>

#include "src/cmd/app.hpp"
#include "src/cmd/config.hpp"
#include "src/cmd/permissions.hpp"
#include "src/cmd/files.hpp"
#include "src/cmd/ui.hpp"
#include "src/cmd/audio.hpp"
#include "src/cmd/transcribe.hpp"
#include "src/cmd/download.hpp"
#include "src/cmd/ytdlp.hpp"
#include "src/errors.hpp"
#include "src/logging.hpp"
#include "src/meeting_prompt/commands.hpp"

namespace lexora {

// ---- argument decoding ----

std::string describe_json(const json& v) {
    // Scalars are quoted with their value, containers only by kind, so a large array or object
    // does not end up in an error message.
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return std::string("boolean `") + (v.get<bool>() ? "true" : "false") + "`";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return "integer `" + v.dump() + "`";
        case json::value_t::number_float: return "floating point `" + v.dump() + "`";
        case json::value_t::string: return "string " + v.dump();
        case json::value_t::array: return "sequence";
        case json::value_t::object: return "map";
        default: return "value";
    }
}

static DecodeError wrong_type(const json& v, const char* expected) {
    return DecodeError("invalid type: " + describe_json(v) + ", expected " + expected);
}

bool decode_bool(const json& v) {
    if (!v.is_boolean()) throw wrong_type(v, "a boolean");
    return v.get<bool>();
}

std::string decode_string(const json& v) {
    if (!v.is_string()) throw wrong_type(v, "a string");
    return v.get<std::string>();
}

// A non-negative number may be stored as unsigned, so that form is range-checked before the cast:
// 9223372036854775807 passes, 9223372036854775808 is refused as an invalid value. A float such as
// 5.0 is refused as a wrong type, even though it is whole.
std::int64_t decode_i64(const json& v) {
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            throw DecodeError("invalid value: integer `" + v.dump() + "`, expected i64");
        return static_cast<std::int64_t>(u);
    }
    if (!v.is_number_integer()) throw wrong_type(v, "i64");
    return v.get<std::int64_t>();
}

std::uint64_t decode_u64(const json& v) {
    // The sign is tested while the value is still read as signed, because converting -1 to
    // unsigned would wrap to a huge number. A negative integer is thus an invalid value, not an
    // invalid type.
    if (v.is_number_integer() && !v.is_number_unsigned() && v.get<std::int64_t>() < 0)
        throw DecodeError("invalid value: integer `" + v.dump() + "`, expected u64");
    if (!v.is_number_integer()) throw wrong_type(v, "u64");
    return v.get<std::uint64_t>();
}

std::uint32_t decode_u32(const json& v) {
    // The leading minus in the dumped text rules out negatives before the unsigned read.
    // 4294967295 is accepted and 4294967296 is refused.
    if (v.is_number_integer() && (v.dump()[0] == '-' || v.get<std::uint64_t>() > std::numeric_limits<std::uint32_t>::max()))
        throw DecodeError("invalid value: integer `" + v.dump() + "`, expected u32");
    if (!v.is_number_integer()) throw wrong_type(v, "u32");
    return static_cast<std::uint32_t>(v.get<std::uint64_t>());
}

// Integers are accepted too: 5 decodes to 5.0.
double decode_f64(const json& v) {
    if (!v.is_number()) throw wrong_type(v, "f64");
    return v.get<double>();
}

// Stops at the first item that is not a string; the error describes that item but not its
// position.
std::vector<std::string> decode_string_list(const json& v) {
    if (!v.is_array()) throw wrong_type(v, "a sequence");
    std::vector<std::string> out;
    for (auto& item : v) out.push_back(decode_string(item));
    return out;
}

void require_object(const json& v, const char* expected) {
    if (!v.is_object()) throw wrong_type(v, expected);
}

// The returned reference points into the object, so the object must outlive it. A member that is
// present with the value null counts as found.
const json& require_field(const json& object, const char* key) {
    auto it = object.find(key);
    if (it == object.end()) throw DecodeError(std::string("missing field `") + key + "`");
    return *it;
}

InvalidArgs CommandContext::invalid(const char* key, const std::string& reason) const {
    return InvalidArgs("invalid args `" + std::string(key) + "` for command `" + call.cmd + "`: " + reason);
}

// Finds the raw argument for arg and optional_arg. A key listed as duplicate is refused even when
// it is optional, since it would be unclear which value was meant.
const json& CommandContext::member(const char* key, bool required) const {
    // Static, because the function returns a reference that must stay valid after it ends;
    // optional_arg reads this null as "not given".
    static const json null_value;
    for (auto& dup : call.duplicate_keys)
        if (dup == key) throw invalid(key, "duplicate field `" + dup + "`");
    // Arguments that are not an object are treated as having no members, so a command without
    // required arguments still works.
    auto it = call.args.is_object() ? call.args.find(key) : call.args.end();
    if (!call.args.is_object() || it == call.args.end()) {
        if (required) throw invalid(key, "command " + call.cmd + " missing required key " + key);
        return null_value;
    }
    return *it;
}

// ---- the command table ----

const std::vector<CommandEntry>& command_table() {
    // Names must be unique, since the search takes the first match. The mode decides whether the
    // function runs inside dispatch_command or in a spawned task.
    static const std::vector<CommandEntry> table = {
        {"set_tray", Mode::Sync, cmd::set_tray},
        {"get_logs", Mode::Sync, cmd::get_logs},
        {"get_argv", Mode::Sync, cmd::get_argv},
        {"is_online", Mode::Async, cmd::is_online},
        {"open_path", Mode::Async, cmd::open_path},
        {"glob_files", Mode::Async, cmd::glob_files},
        {"get_path_dst", Mode::Sync, cmd::get_path_dst},
        {"get_save_path", Mode::Sync, cmd::get_save_path},
        {"show_log_path", Mode::Async, cmd::show_log_path},
        {"get_temp_path", Mode::Sync, cmd::get_temp_path},
        {"keepawake_start", Mode::Sync, cmd::keepawake_start},
        {"keepawake_stop", Mode::Sync, cmd::keepawake_stop},
        {"show_temp_path", Mode::Async, cmd::show_temp_path},
        {"get_config_path", Mode::Sync, cmd::get_config_path},
        {"get_commit_hash", Mode::Sync, cmd::get_commit_hash},
        {"get_logs_folder", Mode::Sync, cmd::get_logs_folder},
        {"get_ffmpeg_path", Mode::Sync, cmd::get_ffmpeg_path},
        {"pick_media_paths", Mode::Async, cmd::pick_media_paths},
        {"rename_crash_file", Mode::Sync, cmd::rename_crash_file},
        {"get_cargo_features", Mode::Sync, cmd::get_cargo_features},
        {"is_crashed_recently", Mode::Sync, cmd::is_crashed_recently},
        {"track_analytics_event", Mode::Sync, cmd::track_analytics_event},
        {"write_config_atomically", Mode::Sync, cmd::write_config_atomically},
        {"open_microphone_settings", Mode::Sync, cmd::open_microphone_settings},
        {"get_default_projects_path", Mode::Sync, cmd::get_default_projects_path},
        {"open_system_audio_settings", Mode::Sync, cmd::open_system_audio_settings},
        {"open_screen_recording_settings", Mode::Sync, cmd::open_screen_recording_settings},
        {"get_microphone_permission_status", Mode::Sync, cmd::get_microphone_permission_status},
        {"get_system_audio_permission_status", Mode::Sync, cmd::get_system_audio_permission_status},
        {"get_screen_recording_permission_status", Mode::Sync, cmd::get_screen_recording_permission_status},
        {"request_microphone_permission", Mode::Async, cmd::request_microphone_permission},
        {"request_system_audio_permission", Mode::Async, cmd::request_system_audio_permission},
        {"request_screen_recording_permission", Mode::Async, cmd::request_screen_recording_permission},
        {"get_audio_devices", Mode::Sync, cmd::get_audio_devices},
        {"start_record", Mode::Async, cmd::start_record},
        {"get_recording_state", Mode::Sync, cmd::get_recording_state},
        {"take_finished_recordings", Mode::Sync, cmd::take_finished_recordings},
        {"recording_saved", Mode::Async, cmd::recording_saved},
        {"return_finished_recording", Mode::Async, cmd::return_finished_recording},
        {"get_recording_take", Mode::Async, cmd::get_recording_take},
        {"transcribe", Mode::Async, cmd::transcribe},
        {"cloud_audit_path", Mode::Sync, cmd::cloud_audit_path},
        {"download_file", Mode::Async, cmd::download_file},
        {"download_audio", Mode::Async, cmd::download_audio},
        {"get_latest_ytdlp_version", Mode::Async, cmd::get_latest_ytdlp_version},
        {"meeting_prompt_ready", Mode::Sync, cmd::meeting_prompt_ready},
        {"dismiss_meeting_prompt", Mode::Sync, cmd::dismiss_meeting_prompt},
        {"get_meeting_prompt_state", Mode::Sync, cmd::get_meeting_prompt_state},
        {"get_meeting_detection_enabled", Mode::Sync, cmd::get_meeting_detection_enabled},
        {"set_meeting_detection_enabled", Mode::Sync, cmd::set_meeting_detection_enabled},
    };
    return table;
}

// Turns the exceptions caught here into a failed answer, so that the page hears back. CommandError
// is sent as a JSON value, the others as plain text.
void run_command(shell::App& app, const CommandEntry& entry, const shell::Invocation& call) {
    try {
        if (!entry.fn) throw FixedFailure("the command `" + call.cmd + "` is not implemented yet");
        CommandContext ctx{app, call};
        // A DecodeError thrown outside arg or optional_arg reaches the std::exception handler, so
        // its text goes out without key or command name.
        json result = entry.fn(ctx);
        call.respond(true, std::move(result));
    } catch (const InvalidArgs& e) {
        call.respond(false, e.text);
    } catch (const CommandError& e) {
        call.respond(false, json(command_error_value(e)));
    } catch (const FixedFailure& e) {
        call.respond(false, e.text);
    } catch (const Error& e) {
        call.respond(false, e.text());
    } catch (const std::exception& e) {
        call.respond(false, std::string(e.what()));
    }
}

// Returning true means the command was found, not that it succeeded or has finished. On false
// nothing has been answered here.
bool dispatch_command(shell::App& app, shell::Invocation& call) {
    for (const CommandEntry& entry : command_table()) {
        if (call.cmd != entry.name) continue;
        if (entry.mode == Mode::Sync) {
            run_command(app, entry, call);
        } else {
            // The call is copied because the caller's object may be gone by the time the task
            // runs. The entry is static, so a reference is enough; the app must outlive the task.
            app.spawn([&app, &entry, call]() { run_command(app, entry, call); });
        }
        return true;
    }
    return false;
}

}  // namespace lexora
