#pragma once
// A capture stream: records one source of the sound server on a thread of its own and hands every
// buffer of interleaved samples to a data callback. A render device is captured through its
// sink's monitor source. Fragments of about 15 ms keep buffers (and levels) coming steadily.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "src/audio/pulse_devices.hpp"

namespace lexora::audio {

inline constexpr std::chrono::microseconds kFragmentLength{20000};

class CaptureStream {
public:
    virtual ~CaptureStream() = default;  // releasing a stream ends its capture for good
    virtual void play() = 0;             // throws Error
    virtual void pause() = 0;            // throws Error
};

// Called on the capture thread with a buffer of whole samples in the stream's format.
using DataCallback = std::function<void(const void* samples, std::size_t bytes)>;
using ErrorCallback = std::function<void(const std::string& message)>;

// Builds a stream on the endpoint (not yet playing). `config.format` must be one of the captured
// formats. Throws Error when the server refuses.
std::unique_ptr<CaptureStream> build_input_stream(const AudioEndpoint& endpoint, const StreamConfig& config,
                                                  DataCallback on_data, ErrorCallback on_error);

}  // namespace lexora::audio
