#pragma once
// The WAV form of a capture file: a RIFF WAVE header (44-byte PCM form for up to two channels of up
// to 16 bits, 68-byte extensible form otherwise), then the interleaved samples as delivered. Sizes
// past the 32-bit limit of the format are capped, never wrapped, and the file keeps growing (the
// reader is then told to ignore the stated length). The writer is capture_writer.hpp.
#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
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
// Writes all of `data` at the file position `at`; false (errno set) on failure.
bool write_all_at(int fd, const std::uint8_t* data, std::size_t len, off_t at);
// Writes both size fields into the header of the open file; false (errno set) on failure.
bool write_wav_sizes(int fd, const WavFormat& format, std::size_t header_len, std::uint64_t data_bytes);

// How long a WAV file plays by what is on the disk: the data its header states, but no more than
// the file holds (a data chunk whose size says "unknown", as in RF64, runs to the end of the
// file). Nothing when it is no WAV file or cannot be read.
std::optional<double> wav_file_seconds(const std::filesystem::path& file);

// What a capture file holds after its header was mended from its length.
struct MendedCapture {
    std::uint64_t data_bytes = 0;  // whole frames of samples
    WavFormat format;
    bool oversized = false;  // the data outgrew the 32-bit size fields (capped there)
    double seconds() const {
        return static_cast<double>(data_bytes) / (static_cast<double>(format.sample_rate) * std::max<int>(format.block_align(), 1));
    }
};
// A capture file whose writer never finished it (the process ended): its size fields are set from
// the file's length, so every whole frame that reached the disk counts, and flushed. Throws Error
// when the file is not a WAV file in the form this writer makes (an empty or cut header included).
MendedCapture mend_wav_sizes(const std::filesystem::path& file);


}  // namespace lexora::audio
