#pragma once
// Audio devices of the sound server (PulseAudio, or PipeWire's PulseAudio server): one stable
// enumeration of render devices (sinks) and capture devices (sources that are not monitors),
// their display texts, the server's defaults and each device's own sample format.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "src/audio/sample_format.hpp"

namespace lexora::audio {

// How long a device query may wait for the sound server.
inline constexpr std::chrono::milliseconds kServerTimeout{5000};

// The properties the display text is composed from.
struct DeviceProps {
    std::optional<std::string> friendly_name;  // the device description
    std::optional<std::string> manufacturer;   // device.vendor.name
    std::optional<std::string> form_factor;    // device.form_factor
    std::optional<std::string> bus;            // device.bus
};

// "Friendly (Maker) [Type] via Kind", each part only when known; none without a friendly name.
std::optional<std::string> compose_display_text(const DeviceProps& props);
std::optional<std::string> device_type_word(const std::string& form_factor);
std::optional<std::string> connection_kind_word(const std::string& bus);

// A device's own format: what capture from it delivers.
struct StreamConfig {
    std::uint16_t channels = 0;
    std::uint32_t sample_rate = 0;
    std::optional<SampleFormat> format;  // none: a format outside the table (named below)
    std::string format_name;             // the format's name for error texts
    std::uint16_t bits = 0;              // bits per sample the capture file would use
    bool is_float = false;
};

struct AudioEndpoint {
    std::uint32_t server_index = 0;
    std::string server_name;     // the sink or source name on the server
    bool is_input = false;       // a source; false for a sink
    std::string capture_source;  // what a record stream connects to (a sink's monitor source)
    DeviceProps props;
    StreamConfig config;
};

struct DeviceSnapshot {
    std::vector<AudioEndpoint> endpoints;        // sinks, then capture sources, each by server index
    std::optional<AudioEndpoint> default_input;  // the server's default source
    std::optional<AudioEndpoint> default_output; // the server's default sink
};

// Asks the server. Throws Error when it cannot be reached or answer.
DeviceSnapshot enumerate_devices();

// The endpoint's display text; throws Error "Failed to retrieve device name" without one.
std::string display_text(const AudioEndpoint& endpoint);

// The default configuration for capture (`for_input`) or playback; throws Error "Device does not
// support input" / "Device does not support output" for an endpoint of the other direction.
StreamConfig default_config(const AudioEndpoint& endpoint, bool for_input);

// Maps a server sample format code (pa_sample_format_t) onto the format table.
StreamConfig config_from_server(int pa_format, std::uint8_t channels, std::uint32_t rate);

}  // namespace lexora::audio
