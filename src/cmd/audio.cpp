/*
 * Turns page commands into calls on the audio backend and its results into JSON; the recordings
 * themselves are kept behind the audio functions, reached through ctx.app. A recording begins with
 * start_record and can be watched with get_recording_state. Once finished it is handed out by
 * take_finished_recordings, and the caller then settles its take with recording_saved or
 * return_finished_recording, passing back both id and take.
 */
#include "src/cmd/audio.hpp"

#include "src/audio/finish.hpp"
#include "src/audio/pulse_devices.hpp"
#include "src/audio/recording.hpp"
#include "src/audio/recording_home.hpp"
#include "src/audio/recording_state.hpp"
#include "src/errors.hpp"
#include "src/logging.hpp"

namespace lexora::cmd {

namespace {

constexpr const char* kTarget = "lexora::cmd::audio";

// Holds either a name or the reason there is none: failure has a meaning only while text is empty.
struct NameResult {
    std::optional<std::string> text;
    std::string failure;
    std::string debug() const {
        return text ? "Ok(" + audio::debug_quote(*text) + ")" : "Err(" + audio::debug_quote(failure) + ")";
    }
};

// Turns a thrown Error into a value, so an unreadable name of a default device is logged instead
// of ending the command at that point.
NameResult name_of(const audio::AudioEndpoint& endpoint) {
    try {
        return {audio::display_text(endpoint), {}};
    } catch (const Error& e) {
        return {std::nullopt, e.message()};
    }
}

}  // namespace

json get_audio_devices(CommandContext& ctx) {
    audio::DeviceSnapshot snapshot = audio::enumerate_devices();
    if (!snapshot.default_input) throw Error("name");
    NameResult input = name_of(*snapshot.default_input);
    if (!snapshot.default_output) throw Error("name");
    NameResult output = name_of(*snapshot.default_output);
    LOG_DEBUG(kTarget, "Default Input Device:\n{}", input.debug());
    LOG_DEBUG(kTarget, "Default Output Device:\n{}", output.debug());
    LOG_DEBUG(kTarget, "Devices: ");
    shell::ordered_json list = shell::ordered_json::array();
    for (std::size_t n = 0; n < snapshot.endpoints.size(); ++n) {
        const auto& endpoint = snapshot.endpoints[n];
        audio::AudioDevice device;
        device.name = audio::display_text(endpoint);
        // Defaults are recognised by display text. A default whose name could not be read has no
        // text and therefore marks nothing.
        device.is_default = (input.text && *input.text == device.name) || (output.text && *output.text == device.name);
        device.is_input = endpoint.is_input;
        // The id is the position in this snapshot, starting at "0", and not a lasting identity of
        // the device.
        device.id = std::to_string(n);
        list.push_back(audio::audio_device_json(device));
    }
    // The command result type keeps its keys sorted; the record order is kept where it can be.
    return json(list);
}

json start_record(CommandContext& ctx) {
    auto devices = ctx.arg("devices", audio::decode_audio_devices);
    auto name = ctx.optional_arg("recordingName", decode_string);
    audio::start_recording(ctx.app, devices, name);
    return nullptr;
}

json get_recording_state(CommandContext& ctx) {
    shell::ordered_json awaiting = shell::ordered_json::array();
    for (const auto& f : audio::awaiting_recordings(ctx.app)) awaiting.push_back(audio::finished_recording_json(f));
    shell::ordered_json state;
    state["running"] = audio::recording_state_json(audio::current_recording(ctx.app));
    state["awaiting"] = std::move(awaiting);
    return json(state);
}

json take_finished_recordings(CommandContext& ctx) {
    audio::TakenRecordings taken = audio::take_finished_recordings(ctx.app);
    // Both start as arrays, since a default-constructed value is null: with nothing to hand over
    // the page still gets two empty lists.
    shell::ordered_json recordings = shell::ordered_json::array(), failures = shell::ordered_json::array();
    for (const auto& f : taken.recordings) recordings.push_back(audio::finished_recording_json(f));
    for (const auto& f : taken.failed_recoveries) failures.push_back(audio::failed_recovery_json(f));
    shell::ordered_json out;
    out["recordings"] = std::move(recordings);
    out["failedRecoveries"] = std::move(failures);
    return json(out);
}

// The audio:: prefix matters: inside this namespace the bare name means the command itself.
json recording_saved(CommandContext& ctx) {
    audio::recording_saved(ctx.app, ctx.arg("id", decode_string), ctx.arg("take", decode_string),
                           ctx.arg("audioPath", decode_string));
    return nullptr;
}

json return_finished_recording(CommandContext& ctx) {
    audio::return_recording(ctx.app, ctx.arg("id", decode_string), ctx.arg("take", decode_string));
    return nullptr;
}

// Reports on a take without settling it, so the answer is the state and not null as in the two
// commands before.
json get_recording_take(CommandContext& ctx) {
    auto state = audio::recording_take_state(ctx.app, ctx.arg("id", decode_string), ctx.arg("take", decode_string));
    return json(audio::take_state_json(state));
}

}  // namespace lexora::cmd
