/*
 * Builds, patches and reads back the RIFF WAVE headers of capture files. A header starts out with
 * both size fields at 0, and once the sample byte count is known the same two fields are
 * overwritten in place, capped at what 32 bits can state. Mending a file takes that count from the
 * file's length, after checking that the header has the writer's own layout. Measuring the play
 * time is looser: it walks the chunks, so other WAV layouts are read too. Numbers are put together
 * byte by byte in little-endian order, whatever the machine's own order is.
 */
#include "src/audio/wav_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <utility>

#include "src/errors.hpp"

namespace lexora::audio {

namespace {

void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
    out.push_back(static_cast<std::uint8_t>(v));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

void put_tag(std::vector<std::uint8_t>& out, const char* tag) { out.insert(out.end(), tag, tag + 4); }

void le32(std::uint8_t* at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

}  // namespace

// pwrite may take fewer bytes than asked or be interrupted by a signal, so the loop goes on from
// where it stopped. It leaves the descriptor's own file position alone, so patching a header does
// not move the place where a sequential write would continue.
bool write_all_at(int fd, const std::uint8_t* data, std::size_t len, off_t at) {
    while (len > 0) {
        ssize_t n = ::pwrite(fd, data, len, at);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        at += n;
        len -= static_cast<std::size_t>(n);
    }
    return true;
}


bool write_wav_sizes(int fd, const WavFormat& format, std::size_t header_len, std::uint64_t data_bytes) {
    WavSizeFields sizes = wav_size_fields(format, header_len, data_bytes);
    std::uint8_t field[4];
    le32(field, sizes.riff);
    if (!write_all_at(fd, field, 4, 4)) return false;
    le32(field, sizes.data);
    // The data size is the last field of both header forms, hence header_len - 4: offset 40 of 44
    // bytes, or 64 of 68. If this write fails, the RIFF size before it has already been changed.
    return write_all_at(fd, field, 4, static_cast<off_t>(header_len - 4));
}

std::vector<std::uint8_t> wav_header(const WavFormat& f) {
    bool supported = f.bits == 8 || f.bits == 16 || f.bits == 32;
    if (f.is_float && f.bits != 32) supported = false;
    if (!supported || f.channels == 0) throw Error("The wave format of the file is not supported.");
    std::vector<std::uint8_t> out;
    out.reserve(68);
    put_tag(out, "RIFF");
    put32(out, 0);
    put_tag(out, "WAVE");
    put_tag(out, "fmt ");
    bool ext = f.extensible();
    // The extensible fmt chunk is the 16 basic bytes, a 2-byte extension length and the 22 bytes
    // it announces: 40 in all. That makes the header 68 bytes instead of 44.
    put32(out, ext ? 40 : 16);
    put16(out, ext ? 0xFFFE : 1);
    put16(out, f.channels);
    put32(out, f.sample_rate);
    put32(out, f.sample_rate * f.channels * f.bytes_per_sample());
    put16(out, f.block_align());
    put16(out, f.bits);
    if (ext) {
        put16(out, 22);
        put16(out, f.bits);
        // One speaker bit per channel from the lowest up: 2 channels give 0x3, 6 give 0x3F. The
        // cap at 18 also keeps the shift below the width of the integer for large channel counts.
        unsigned mask_bits = std::min<unsigned>(f.channels, 18);
        put32(out, (1u << mask_bits) - 1);
        // {0000000X-0000-0010-8000-00AA00389B71}: the first three groups little-endian.
        put32(out, f.is_float ? 3 : 1);
        put16(out, 0x0000);
        put16(out, 0x0010);
        const std::uint8_t tail[8] = {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
        out.insert(out.end(), tail, tail + 8);
    }
    put_tag(out, "data");
    put32(out, 0);
    return out;
}

// The RIFF size counts the header after its first 8 bytes plus the data, so it reaches the 32-bit
// limit before the data size does. With a 44-byte header and 4-byte frames, 4294967295 - 36 =
// 4294967259 is rounded down to 4294967256, so that a capped size never ends inside a frame.
std::uint64_t wav_data_limit(const WavFormat& f, std::size_t header_len) {
    std::uint64_t room = std::numeric_limits<std::uint32_t>::max() - (header_len - 8);
    std::uint64_t align = std::max<std::uint16_t>(f.block_align(), 1);
    return room / align * align;
}

WavSizeFields wav_size_fields(const WavFormat& f, std::size_t header_len, std::uint64_t data_bytes) {
    std::uint64_t data = std::min(data_bytes, wav_data_limit(f, header_len));
    return {static_cast<std::uint32_t>(data + header_len - 8), static_cast<std::uint32_t>(data)};
}

namespace {

std::uint16_t le16_at(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
std::uint32_t le32_at(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 | static_cast<std::uint32_t>(p[2]) << 16 |
           static_cast<std::uint32_t>(p[3]) << 24;
}

// The format of a header this writer made; its length is 44 or 68 bytes.
std::optional<std::pair<WavFormat, std::size_t>> our_header(const std::uint8_t* h, std::size_t len) {
    // The tests run from the shortest prefix on, so no byte beyond `len` is looked at; a header
    // cut short yields nothing.
    if (len < 44 || std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVEfmt ", 8) != 0) return std::nullopt;
    std::uint32_t fmt_size = le32_at(h + 16);
    // Only the two fmt sizes that wav_header writes are accepted, and "data" must follow directly.
    // The fixed offsets below rely on this.
    std::size_t header_len = fmt_size == 16 ? 44 : fmt_size == 40 ? 68 : 0;
    if (header_len == 0 || len < header_len || std::memcmp(h + header_len - 8, "data", 4) != 0) return std::nullopt;
    WavFormat f;
    f.channels = le16_at(h + 22);
    f.sample_rate = le32_at(h + 24);
    f.bits = le16_at(h + 34);
    f.is_float = header_len == 68 ? le32_at(h + 44) == 3 : le16_at(h + 20) == 3;
    if (f.channels == 0 || (f.bits != 8 && f.bits != 16 && f.bits != 32)) return std::nullopt;
    return std::make_pair(f, header_len);
}

}  // namespace

std::optional<double> wav_file_seconds(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    std::uint64_t length = static_cast<std::uint64_t>(st.st_size);
    std::uint8_t riff[12];
    if (::pread(fd, riff, 12, 0) != 12) return std::nullopt;
    if ((std::memcmp(riff, "RIFF", 4) != 0 && std::memcmp(riff, "RF64", 4) != 0) || std::memcmp(riff + 8, "WAVE", 4) != 0)
        return std::nullopt;
    std::uint32_t byte_rate = 0;
    // The chunks up to "data"; headers of a few kilobytes at most.
    for (std::uint64_t at = 12; at + 8 <= length && at < (1u << 20);) {
        std::uint8_t chunk[20];
        ssize_t got = ::pread(fd, chunk, sizeof chunk, static_cast<off_t>(at));
        if (got < 8) return std::nullopt;
        std::uint64_t size = le32_at(chunk + 4);
        // The byte rate is 8 bytes into the fmt body, 16 from the start of the chunk. It has to be
        // found before "data", as the seconds are the data bytes divided by it.
        if (std::memcmp(chunk, "fmt ", 4) == 0 && got >= 20) byte_rate = le32_at(chunk + 16);
        if (std::memcmp(chunk, "data", 4) == 0) {
            if (byte_rate == 0) return std::nullopt;
            std::uint64_t in_file = length - (at + 8);
            std::uint64_t data = size == 0xFFFFFFFFu || std::memcmp(riff, "RF64", 4) == 0 ? in_file : std::min(size, in_file);
            return static_cast<double>(data) / byte_rate;
        }
        // Chunks start at even positions: a body of 5 bytes takes 8 + 5 + 1 = 14. A 16-byte fmt
        // chunk at 12 leads to the next chunk at 36.
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

MendedCapture mend_wav_sizes(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) throw Error("cannot open the capture " + file.string()).caused_by(std::strerror(errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    std::uint8_t head[68] = {};
    ssize_t got = ::pread(fd, head, sizeof head, 0);
    struct stat st {};
    if (got < 0 || ::fstat(fd, &st) != 0) throw Error("cannot read the capture " + file.string()).caused_by(std::strerror(errno));
    auto header = our_header(head, static_cast<std::size_t>(got));
    if (!header) throw Error("the capture " + file.string() + " has no complete WAV header");
    auto [format, header_len] = *header;
    std::uint64_t length = static_cast<std::uint64_t>(st.st_size);
    std::uint64_t align = std::max<std::uint16_t>(format.block_align(), 1);
    // A frame cut off at the end of the file is not counted. A 1050-byte file with a 44-byte
    // header and 4-byte frames has 1006 bytes of samples, of which 1004 count. The file itself is
    // not shortened.
    std::uint64_t data = length > header_len ? (length - header_len) / align * align : 0;
    if (!write_wav_sizes(fd, format, header_len, data) || ::fsync(fd) != 0) throw Error("cannot mend the capture " + file.string()).caused_by(std::strerror(errno));
    return {data, format, data > wav_data_limit(format, header_len)};
}

}  // namespace lexora::audio
