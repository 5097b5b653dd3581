/*
 * Makes a recording ready for upload by running ffmpeg: the first audio track becomes a mono 16
 * kHz file, and one that is too long is cut into parts that may overlap. Each output file is held
 * by a PreparedAudio, whose release deletes it, so temporary files follow the lifetime of their
 * owners. Both steps poll the same cancel flag through run_ffmpeg_cancellable and return Cancelled
 * when it stopped ffmpeg; other failures are thrown as Error.
 */
#include "src/cloud/audio_prep.hpp"

#include <fmt/format.h>
#include <sys/random.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>

#include "src/errors.hpp"
#include "src/logging.hpp"
#include "src/process.hpp"
#include "src/tools.hpp"

namespace lexora::cloud {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "lexora::cloud::audio_prep";

// The extension does more than name the file: no container is given on the command line, so ffmpeg
// chooses it from the output name.
struct Encoding {
    const char* extension;
    const char* content_type;
    std::vector<std::string> codec_args;
};

// The order is the order of preference. Opus at 32 kbit/s needs about 240 kB per minute; FLAC is
// larger but serves when the first encoding fails, for instance with an ffmpeg built without
// libopus.
const std::vector<Encoding>& encodings() {
    static const std::vector<Encoding> list = {
        {"ogg", "audio/ogg", {"-c:a", "libopus", "-b:a", "32k", "-application", "voip"}},
        {"flac", "audio/flac", {"-c:a", "flac"}},
    };
    return list;
}

bool valid_utf8(const std::string& s) {
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        std::size_t len;
        std::uint32_t cp;
        if (c < 0x80) { ++i; continue; }
        else if ((c >> 5) == 6) { len = 2; cp = c & 0x1f; }
        else if ((c >> 4) == 14) { len = 3; cp = c & 0x0f; }
        else if ((c >> 3) == 30) { len = 4; cp = c & 0x07; }
        else return false;
        // A character cut off at the end of the text makes the whole text invalid, and the reads
        // below stay inside it.
        if (i + len > s.size()) return false;
        for (std::size_t k = 1; k < len; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + k]);
            if ((d >> 6) != 2) return false;
            cp = (cp << 6) | (d & 0x3f);
        }
        // Rejects characters written with more bytes than they need, UTF-16 surrogates and values
        // past U+10FFFF. The bytes C0 80, for example, decode to 0, which is below 0x80 and so not
        // allowed in two bytes.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) || cp > 0x10ffff ||
            (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += len;
    }
    return true;
}

// Fixed notation with a point, in milliseconds: 1200 becomes "1200.000".
std::string seconds_text(double s) { return fmt::format("{:.3f}", s); }

}  // namespace

// The file held so far is deleted before the other one is taken over; without the self-check, a
// move onto itself would delete its own file. The source's path is cleared explicitly because a
// moved-from path need not be empty, and two owners of one file must not arise.
PreparedAudio& PreparedAudio::operator=(PreparedAudio&& other) noexcept {
    if (this != &other) {
        release();
        path_ = std::move(other.path_);
        content_type_ = std::move(other.content_type_);
        other.path_.clear();
    }
    return *this;
}

// The path is emptied before the unlink, so a second call does nothing even when the first could
// not delete the file. A missing file is no failure: ffmpeg may have stopped before creating it.
void PreparedAudio::release() {
    if (path_.empty()) return;
    fs::path path = std::move(path_);
    path_.clear();
    if (::unlink(path.c_str()) != 0 && errno != ENOENT)
        LOG_WARN(kTarget, "could not delete prepared audio {}: {}", path.string(), std::strerror(errno));
}

std::string ffmpeg_error_text(const std::string& raw) {
    if (!valid_utf8(raw)) return "";
    std::size_t b = 0, e = raw.size();
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (b < e && ws(raw[b])) ++b;
    while (e > b && ws(raw[e - 1])) --e;
    // Counts characters, not bytes, so the cut at 500 never splits one. The first byte tells the
    // length: C3 A9 advances two bytes and counts once. This relies on the UTF-8 check above; text
    // that fails it is dropped whole.
    std::size_t i = b, count = 0;
    while (i < e && count < 500) {
        unsigned char c = static_cast<unsigned char>(raw[i]);
        i += c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        ++count;
    }
    return raw.substr(b, std::min(i, e) - b);
}

FfmpegOutcome run_ffmpeg_cancellable(const fs::path& ffmpeg, const std::vector<std::string>& args,
                                     const std::atomic<bool>& cancel, std::chrono::milliseconds cancel_poll) {
    ProcessSpec job;
    job.argv.push_back(ffmpeg.string());
    job.argv.insert(job.argv.end(), args.begin(), args.end());
    job.keep_stderr = true;
    job.keep_limit = 1 << 20;  // the message keeps 500 characters; the rest is drained
    job.cancel = &cancel;
    job.cancel_poll = cancel_poll;
    ProcessOutcome outcome = run_process(job);  // throws when ffmpeg cannot start
    // Cancellation is looked at before the exit code, so a stopped ffmpeg is not reported as a
    // failed encoding.
    if (outcome.cancelled) return ffmpeg_outcome::Cancelled{};
    if (outcome.exit_code == 0) return ffmpeg_outcome::Finished{};
    return ffmpeg_outcome::NonZeroExit{ffmpeg_error_text(outcome.err)};
}

std::string new_uuid_v4() {
    unsigned char b[16];
    std::size_t got = 0;
    while (got < sizeof b) {
        ssize_t n = getrandom(b + got, sizeof b - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) throw Error("the system random source failed").caused_by(std::strerror(errno));
        got += static_cast<std::size_t>(n);
    }
    // Sets the version and variant bits of a random UUID and leaves the other 122 bits as drawn:
    // AB becomes 4B here, and FF in byte 8 becomes BF.
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    return fmt::format("{:02x}{:02x}{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}-{:02x}{:02x}{:02x}{:02x}{:02x}{:02x}",
                       b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
}

PrepareResult prepare_upload_audio(const fs::path& ffmpeg, const fs::path& input, const fs::path& work_dir,
                                   const std::atomic<bool>& cancel, std::chrono::milliseconds cancel_poll) {
    const std::string stem = "cloud-" + new_uuid_v4();
    std::string last_text;
    for (const Encoding& enc : encodings()) {
        // The owner exists before ffmpeg starts, so a half-written file has one too. Both attempts
        // share the stem and differ in the extension.
        PreparedAudio out(work_dir / (stem + "." + enc.extension), enc.content_type);
        std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-y", "-i", ffmpeg_file_arg(input),
                                         "-map", "0:a:0", "-vn", "-ac", "1", "-ar", "16000"};
        args.insert(args.end(), enc.codec_args.begin(), enc.codec_args.end());
        args.push_back(ffmpeg_file_arg(out.path()));
        FfmpegOutcome outcome = run_ffmpeg_cancellable(ffmpeg, args, cancel, cancel_poll);  // an error releases `out`
        if (std::holds_alternative<ffmpeg_outcome::Finished>(outcome)) return out;
        if (std::holds_alternative<ffmpeg_outcome::Cancelled>(outcome)) return Cancelled{};
        // Only the last encoding's message reaches the final Error; the earlier ones are found in
        // the log.
        last_text = std::get<ffmpeg_outcome::NonZeroExit>(outcome).text;
        LOG_WARN(kTarget, "ffmpeg could not encode {}: {}", enc.extension, last_text);
    }
    throw Error("could not prepare the audio for upload: " + last_text);
}

// Windows start one stride apart and last up to the maximum, so neighbours overlap by the
// difference. With 100 seconds, a maximum of 40 and a stride of 30 they are 0 to 40, 30 to 70 and
// 60 to 100. Audio that fits into one part gives an empty list.
std::vector<SplitWindow> split_windows(double d, PartLengths lengths) {
    std::vector<SplitWindow> windows;
    if (!(d > lengths.max_seconds)) return windows;  // NaN and short audio: no windows
    if (std::isinf(d)) throw Error("the audio has no finite duration");
    // A stride of zero or less would never reach the end, and one above the maximum would leave
    // gaps between the windows.
    if (!(lengths.stride_seconds > 0 && lengths.stride_seconds <= lengths.max_seconds))
        throw Error("the parts would not cover the audio");
    double s = 0;
    while (true) {
        double length = std::min(d - s, lengths.max_seconds);
        windows.push_back({s, length});
        // Stops at the first window that reaches the end, so no further window lies wholly inside
        // the one before it.
        if (s + length >= d) break;
        s += lengths.stride_seconds;
    }
    return windows;
}

SplitResult split_audio_into_parts(const fs::path& ffmpeg, PreparedAudio prepared, double duration, const fs::path& work_dir,
                                   const std::atomic<bool>& cancel, std::chrono::milliseconds cancel_poll, PartLengths lengths) {
    // Written as a negation so that a NaN duration also takes this path. The prepared file itself
    // becomes the only part, at offset 0, and nothing is copied.
    if (!(duration > lengths.max_seconds)) {
        std::vector<AudioPart> one;
        one.push_back({std::move(prepared), 0.0});
        return one;
    }
    std::vector<SplitWindow> windows = split_windows(duration, lengths);
    const std::string stem = "cloud-" + new_uuid_v4();
    std::string ext = prepared.path().extension().string();
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    std::vector<AudioPart> parts;  // released (files deleted) on any early return or throw
    for (std::size_t i = 0; i < windows.size(); ++i) {
        PreparedAudio part(work_dir / fmt::format("{}-part-{:03}.{}", stem, i, ext), prepared.content_type());
        // With -ss and -t before -i, ffmpeg seeks in the input and reads only that stretch. The
        // stream is copied, not encoded again, so cuts fall on packet boundaries and the extension
        // must stay that of the prepared file.
        std::vector<std::string> args = {"-hide_banner", "-loglevel", "error", "-y",
                                         "-ss", seconds_text(windows[i].start), "-t", seconds_text(windows[i].length),
                                         "-i", ffmpeg_file_arg(prepared.path()), "-map", "0:a:0", "-c", "copy",
                                         ffmpeg_file_arg(part.path())};
        FfmpegOutcome outcome = run_ffmpeg_cancellable(ffmpeg, args, cancel, cancel_poll);
        if (std::holds_alternative<ffmpeg_outcome::Cancelled>(outcome)) return Cancelled{};
        if (auto* failed = std::get_if<ffmpeg_outcome::NonZeroExit>(&outcome))
            throw Error("could not split the audio into parts: " + failed->text);
        // The start is kept with the part, as its place in the whole audio cannot be told from the
        // file.
        parts.push_back({std::move(part), windows[i].start});
    }
    // The whole file may go only now: every ffmpeg run of the loop reads from it.
    prepared.release();
    return parts;
}

}  // namespace lexora::cloud
