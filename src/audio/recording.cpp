/*
 * Starts a recording: reads the devices the user interface chose, finds each on the sound server
 * and connects its stream to a capture file. open_recording builds the shared level meter, storage
 * watch and silence watch first, then for each device a writer, a data callback and a stream. From
 * then on audio flows from the stream through that callback to the level meter and the writer. The
 * session's captures, writers and streams are filled in device order, so one index means the same
 * device in all three.
 */
#include "src/audio/recording.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>

#include "shell/app.hpp"
#include "src/audio/pulse_devices.hpp"
#include "src/dispatch.hpp"
#include "src/errors.hpp"
#include "src/logging.hpp"

namespace lexora::audio {

namespace fs = std::filesystem;

namespace {
constexpr const char* kTarget = "lexora::cmd::audio";
}

RecordingTiming& recording_timing() {
    // One record for the whole process, handed out by reference without a lock. open_recording
    // reads it while opening, so its values must be changed before that call to take effect there.
    static RecordingTiming timing;
    return timing;
}

// ---- the device record ----

AudioDevice decode_audio_device(const shell::json& v) {
    require_object(v, "struct AudioDevice");
    AudioDevice d;
    // Fields are read in this order and the first bad one throws, so it decides which field the
    // error names.
    d.is_default = decode_bool(require_field(v, "isDefault"));
    d.is_input = decode_bool(require_field(v, "isInput"));
    d.id = decode_string(require_field(v, "id"));
    d.name = decode_string(require_field(v, "name"));
    return d;
}

std::vector<AudioDevice> decode_audio_devices(const shell::json& v) {
    if (!v.is_array()) throw DecodeError("invalid type: " + describe_json(v) + ", expected a sequence");
    std::vector<AudioDevice> out;
    // One bad entry fails the whole list; no partial selection is returned.
    for (const auto& item : v) out.push_back(decode_audio_device(item));
    return out;
}

shell::ordered_json audio_device_json(const AudioDevice& d) {
    shell::ordered_json j;
    j["isDefault"] = d.is_default;
    j["isInput"] = d.is_input;
    j["id"] = d.id;
    j["name"] = d.name;
    return j;
}

// "7" and "+7" both give 7. An empty id has its own message, while "+", "-1" and "7a" are invalid
// digits.
std::uint64_t parse_device_id(const std::string& id) {
    auto fail = [](const char* why) { return Error("Failed to parse device ID").caused_by(why); };
    std::size_t i = 0;
    if (!id.empty() && id[0] == '+') i = 1;
    if (id.empty()) throw fail("cannot parse integer from empty string");
    if (i == id.size()) throw fail("invalid digit found in string");
    std::uint64_t value = 0;
    bool overflow = false;
    for (; i < id.size(); ++i) {
        char c = id[i];
        if (c < '0' || c > '9') throw fail("invalid digit found in string");
        unsigned digit = static_cast<unsigned>(c - '0');
        // Tests whether value * 10 + digit would pass 18446744073709551615 before computing it:
        // after 1844674407370955161 a 5 still fits, a 6 does not. The loop goes on after an
        // overflow, so a bad character further along is reported in its place.
        if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) overflow = true;
        value = value * 10 + digit;
    }
    if (overflow) throw fail("number too large to fit in target type");
    return value;
}

// First audio at 10.0 s, none, and 10.25 s gives starts of 0, 0 and 0.25. zero is read only for a
// capture that has a time, and is then set, so a list without any times is fine.
std::vector<double> capture_starts(const std::vector<std::optional<std::chrono::steady_clock::time_point>>& first_audio) {
    std::optional<std::chrono::steady_clock::time_point> zero;
    for (const auto& at : first_audio)
        if (at && (!zero || *at < *zero)) zero = at;
    std::vector<double> starts;
    for (const auto& at : first_audio) starts.push_back(at ? std::chrono::duration<double>(*at - *zero).count() : 0.0);
    return starts;
}

// ---- data handlers ----

namespace {

// The host is little-endian, so the file's encodings above 8 bits are the memory bytes.
static_assert(std::endian::native == std::endian::little, "capture files are written in the host's byte order");

template <class T>
void on_input_data(RecordLevelState& level, CaptureWriter& writer, const T* samples, std::size_t count) {
    level.emit_record_level(buffer_peak(samples, count));
    // count is in samples of all channels together, while the writer takes bytes.
    writer.push(samples, count * sizeof *samples);
}

}  // namespace

void on_input_data_i8(RecordLevelState& level, CaptureWriter& writer, const std::int8_t* samples, std::size_t count) {
    level.emit_record_level(buffer_peak(samples, count));
    // WAV keeps 8-bit samples unsigned, so signed ones cannot go through the plain byte push used
    // for the wider formats.
    writer.push_signed8(samples, count);
}
void on_input_data_i16(RecordLevelState& l, CaptureWriter& w, const std::int16_t* p, std::size_t n) { on_input_data(l, w, p, n); }
void on_input_data_i32(RecordLevelState& l, CaptureWriter& w, const std::int32_t* p, std::size_t n) { on_input_data(l, w, p, n); }
void on_input_data_f32(RecordLevelState& l, CaptureWriter& w, const float* p, std::size_t n) { on_input_data(l, w, p, n); }

void on_stream_error(const std::string& message) { LOG_ERROR(kTarget, "An error occurred on stream: {}", message); }

// ---- start ----

namespace {

// The stream delivers bytes and the handlers want samples: 3840 bytes of F32 are 960 samples over
// all channels. Each callback shares ownership of the meter and the writer, so both live as long
// as the stream can call it. U8 and I24 have no case and give an empty callback, which the caller
// must test before use.
DataCallback data_handler(SampleFormat format, std::shared_ptr<RecordLevelState> level, std::shared_ptr<CaptureWriter> writer) {
    switch (format) {
        case SampleFormat::I8:
            return [level, writer](const void* p, std::size_t bytes) {
                on_input_data_i8(*level, *writer, static_cast<const std::int8_t*>(p), bytes);
            };
        case SampleFormat::I16:
            return [level, writer](const void* p, std::size_t bytes) {
                on_input_data_i16(*level, *writer, static_cast<const std::int16_t*>(p), bytes / 2);
            };
        case SampleFormat::I32:
            return [level, writer](const void* p, std::size_t bytes) {
                on_input_data_i32(*level, *writer, static_cast<const std::int32_t*>(p), bytes / 4);
            };
        case SampleFormat::F32:
            return [level, writer](const void* p, std::size_t bytes) {
                on_input_data_f32(*level, *writer, static_cast<const float*>(p), bytes / 4);
            };
        default: return nullptr;
    }
}

}  // namespace

std::shared_ptr<RecordingSession> open_recording(shell::App& app, const std::vector<AudioDevice>& devices,
                                                 const std::vector<fs::path>& capture_paths) {
    if (devices.empty()) throw Error("At least one audio device is required");
    // The event callbacks below keep this plain pointer, so the app must outlive them.
    shell::App* app_ptr = &app;
    auto level = std::make_shared<RecordLevelState>(
        [app_ptr](float value) { app_ptr->emit_to("main", "record_level", shell::json(value)); },
        recording_timing().level_interval);

    auto session = std::make_shared<RecordingSession>();
    // The folder watched is that of the first capture file.
    session->storage = std::make_shared<StorageWatch>(
        capture_paths.empty() ? fs::path() : capture_paths.front().parent_path(),
        [app_ptr](const shell::json& report) { app_ptr->emit(kStorageEvent, report); }, recording_timing().storage_repeat);
    // The writer's callback holds the watch weakly, so a writer does not keep it alive; once the
    // watch is gone, health changes are simply dropped.
    std::weak_ptr<StorageWatch> storage = session->storage;
    std::vector<std::string> names;
    for (const AudioDevice& device : devices) names.push_back(device.name);
    session->silence = std::make_shared<SilenceWatch>(
        std::move(names), [app_ptr](const shell::json& report) { app_ptr->emit(kSilenceEvent, report); },
        recording_timing().silent_device_after, recording_timing().silent_device_poll);

    // On failure everything opened so far is released with `session`: the streams end, and the
    // writers write their sizes and close their files.
    for (std::size_t n = 0; n < devices.size(); ++n) {
        const AudioDevice& device = devices[n];
        LOG_DEBUG(kTarget, "Recording from device: {}", device.name);
        LOG_DEBUG(kTarget, "Device ID: {}", device.id);
        std::uint64_t position = parse_device_id(device.id);
        // The id is a position in the list as it stands now, so the server is asked again for each
        // device instead of relying on the list the pages showed. A position equal to the list's
        // size is already out of range.
        DeviceSnapshot snapshot = enumerate_devices();
        if (position >= snapshot.endpoints.size()) throw Error("Failed to get device by ID");
        const AudioEndpoint& endpoint = snapshot.endpoints[position];
        StreamConfig config;
        try {
            // is_input comes from the user interface; when the endpoint at this position has the
            // other direction, this throws and the outer message names the direction asked for.
            config = default_config(endpoint, device.is_input);
        } catch (const Error& e) {
            throw e.wrap(device.is_input ? "Failed to get default input config" : "Failed to get default output config");
        }
        const fs::path& path = capture_paths.at(n);
        LOG_DEBUG(kTarget, "WAV file path: {}", path.string());
        session->captures.push_back(CaptureFile{path, 0, false, 0});
        // Anything already at this path is emptied, and child processes do not inherit the
        // descriptor.
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0) throw Error(std::strerror(errno));
        WavFormat format{config.channels, config.sample_rate, config.bits, config.is_float};
        auto writer = std::make_shared<CaptureWriter>(fd, format, recording_timing().writer, [storage] {
            if (auto watch = storage.lock()) watch->health_changed();
        });
        session->writers.push_back(writer);
        session->storage->watch(writer);
        DataCallback on_data = config.format ? data_handler(*config.format, level, writer) : nullptr;
        if (!on_data) throw Error("Unsupported sample format '" + config.format_name + "'");
        // Wraps the format's handler. The silence watch hears of every delivery, even after Stop,
        // but the meter and the writer get nothing once stopped is set. The flag and the watch are
        // captured as shared pointers, not through the session, so the callback keeps neither the
        // session nor its streams alive.
        on_data = [on_data = std::move(on_data), silence = session->silence, stopped = session->stopped, n](
                      const void* p, std::size_t bytes) {
            silence->heard(n);
            if (!stopped->load(std::memory_order_acquire)) on_data(p, bytes);
        };
        auto stream = build_input_stream(endpoint, config, std::move(on_data), on_stream_error);
        stream->play();
        session->silence->playing(n);
        LOG_DEBUG(kTarget, "Stream started playing");
        // The mutex in a slot cannot be moved, so the session holds slots by shared pointer.
        auto stream_slot = std::make_shared<StreamSlot>();
        stream_slot->stream = std::move(stream);
        session->streams.push_back(stream_slot);
        LOG_DEBUG(kTarget, "Stream handle created");
    }
    // Started only after all devices are open; a failure above leaves without starting it.
    session->silence->start();
    return session;
}

}  // namespace lexora::audio
