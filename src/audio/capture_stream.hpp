#pragma once
// A capture stream: records one source of the sound server on a thread of its own and hands every
// buffer of interleaved samples to a data callback. A render device is captured through its
// sink's monitor source. Fragments of about 15 ms keep buffers (and levels) coming steadily.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "src/audio/pulse_devices.hpp"

namespace lexora::audio {

inline constexpr std::chrono::microseconds kFragmentLength{20000};

class CaptureStream {
public:
    virtual ~CaptureStream() = default;  // releasing a stream ends its capture for good
    virtual void play() = 0;             // throws Error
    virtual void pause() = 0;            // throws Error
    // When the audio of the first buffer the stream delivered began (none yet). A device may take a
    // while after `play` to deliver (waking from suspend, its first fragment): the recording's
    // time and the captures' places in the mix are counted from these moments.
    virtual std::optional<std::chrono::steady_clock::time_point> first_audio_at() const { return std::nullopt; }
};

// Called on the capture thread with a buffer of whole samples in the stream's format.
using DataCallback = std::function<void(const void* samples, std::size_t bytes)>;
using ErrorCallback = std::function<void(const std::string& message)>;

// Builds a stream on the endpoint (not yet playing). `config.format` must be one of the captured
// formats. Throws Error when the server refuses.
std::unique_ptr<CaptureStream> build_input_stream(const AudioEndpoint& endpoint, const StreamConfig& config,
                                                  DataCallback on_data, ErrorCallback on_error);

}  // namespace lexora::audio
