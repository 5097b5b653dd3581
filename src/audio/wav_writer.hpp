#pragma once
// The WAV file of one capture stream: a RIFF WAVE header (44-byte PCM form for up to two channels
// of up to 16 bits, 68-byte extensible form otherwise), then the interleaved samples as delivered.
// Samples go through an 8192-byte buffer. The header's size fields are brought up to date every
// few seconds while recording (so an ended process leaves a playable file) and at the end; sizes
// past the 32-bit limit of the format are capped, never wrapped, and the file keeps growing (the
// reader is then told to ignore the stated length).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace lexora::audio {

struct WavFormat {
    std::uint16_t channels = 1;
    std::uint32_t sample_rate = 44100;
    std::uint16_t bits = 16;
    bool is_float = false;

    std::uint16_t bytes_per_sample() const { return static_cast<std::uint16_t>(bits / 8); }
    std::uint16_t block_align() const { return static_cast<std::uint16_t>(channels * bytes_per_sample()); }
    bool extensible() const { return channels > 2 || bits > 16; }
};

// The header with both size fields 0. Throws Error "The wave format of the file is not supported."
// for sample sizes other than 8, 16 and 32 bits (and for float samples other than 32-bit).
std::vector<std::uint8_t> wav_header(const WavFormat& format);

// The RIFF size and data size fields for a header of `header_len` bytes followed by `data_bytes`
// bytes of samples; both capped (the data size at a whole number of frames) instead of wrapping.
struct WavSizeFields {
    std::uint32_t riff;
    std::uint32_t data;
};
WavSizeFields wav_size_fields(const WavFormat& format, std::size_t header_len, std::uint64_t data_bytes);
// Largest sample byte count whose sizes still fit the header exactly.
std::uint64_t wav_data_limit(const WavFormat& format, std::size_t header_len);

// What a capture file holds after its header was mended from its length.
struct MendedCapture {
    std::uint64_t data_bytes = 0;  // whole frames of samples
    std::uint16_t bytes_per_sample = 1;
    bool oversized = false;  // the data outgrew the 32-bit size fields (capped there)
};
// A capture file whose writer never finished it (the process ended): its size fields are set from
// the file's length, so every whole frame that reached the disk counts, and flushed. Throws Error
// when the file is not a WAV file in the form this writer makes (an empty or cut header included).
MendedCapture mend_wav_sizes(const std::filesystem::path& file);

class WavWriter {
public:
    static constexpr std::size_t kBufferSize = 8192;

    // Takes ownership of `fd` (open for writing, empty). Throws Error for unsupported formats, in
    // which case the descriptor is closed.
    WavWriter(int fd, const WavFormat& format, std::chrono::milliseconds header_refresh);
    ~WavWriter();  // finalises when not done yet (errors ignored)
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Append samples in the file's encoding (8-bit stored as value + 128).
    void write(const std::int8_t* samples, std::size_t count);
    void write(const std::int16_t* samples, std::size_t count);
    void write(const std::int32_t* samples, std::size_t count);
    void write(const float* samples, std::size_t count);

    // Writes the buffer out and the current sizes into the header when `header_refresh` has
    // passed since the last time.
    void refresh_header_if_due(std::chrono::steady_clock::time_point now);
    void refresh_header();

    // Final sizes into the header, buffer flushed, file closed. Throws Error on failure.
    void finalize();

    std::uint64_t data_bytes() const { return data_bytes_; }
    std::uint16_t bytes_per_sample() const { return format_.bytes_per_sample(); }
    const WavFormat& format() const { return format_; }
    std::size_t header_len() const { return header_len_; }
    std::size_t data_size_offset() const { return header_len_ - 4; }
    bool finalized() const { return finalized_; }
    // The sample data no longer fits the 32-bit size fields.
    bool oversized() const { return data_bytes_ > wav_data_limit(format_, header_len_); }

private:
    void append_raw(const void* bytes, std::size_t len);
    bool flush();
    bool write_sizes();

    int fd_;
    WavFormat format_;
    std::size_t header_len_ = 0;
    std::uint8_t buffer_[kBufferSize];
    std::size_t used_ = 0;
    std::size_t pending_data_ = 0;  // sample bytes in the buffer (the header may share it)
    std::uint64_t data_bytes_ = 0;
    bool finalized_ = false;
    std::chrono::milliseconds header_refresh_;
    std::chrono::steady_clock::time_point last_refresh_;
};

}  // namespace lexora::audio
