/*
 * Brings a stopped recording to its finished file: ends the capture streams, lets their writers
 * complete the raw WAV files, mixes the first two, converts the outcome to 16 kHz mono and reports
 * it with any warnings. Control runs from finish_recording through complete_captures,
 * mix_first_two and normalize_wav, with RecordingSession carrying the streams, writers, captures
 * and callbacks between the steps. Both ffmpeg steps are followed by check_finished_audio, whose
 * answer is a reason for distrust or nothing, and a failed step falls back to an earlier file
 * instead of ending the run. The order matters: streams stop before writers finish, and sources
 * are deleted only after the result has been checked and handed to keep_finished. The helpers for
 * UTF-8, names, argument lists and warning texts touch no session state.
 */
#include "src/audio/finish.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "shell/store.hpp"  // sync_file_contents, sync_folder_of
#include "src/logging.hpp"
#include "src/process.hpp"
#include "src/tools.hpp"

namespace lexora::audio {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "lexora::cmd::audio";

// Uses lstat, so a symbolic link counts as present even when its target is gone. Any failure of
// the call, not just a missing file, answers false.
bool metadata_readable(const fs::path& p) {
    struct stat st {};
    return ::lstat(p.c_str(), &st) == 0;
}

// Decodes one UTF-8 code point at `i`; false on malformed input.
bool next_code_point(const std::string& s, std::size_t& i, char32_t& cp) {
    // Needs `i < s.size()`, since the first byte is read unchecked; the callers' loops guarantee
    // it.
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char b0 = byte(i);
    // The high bits of the first byte give the length: 0xE2 >> 4 is 0xE, so three bytes. A
    // continuation byte such as 0x82 matches no pattern and gets 0, which is rejected together
    // with sequences running past the end of the string.
    std::size_t len = b0 < 0x80 ? 1 : (b0 >> 5) == 0x6 ? 2 : (b0 >> 4) == 0xE ? 3 : (b0 >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    cp = len == 1 ? b0 : len == 2 ? (b0 & 0x1F) : len == 3 ? (b0 & 0x0F) : (b0 & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return false;
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    // Rejects code points written in more bytes than they need, surrogates and values beyond
    // Unicode's range. The bytes C0 80 decode to 0, below the 0x80 a two-byte form must reach, so
    // they are malformed.
    static const char32_t min_for_len[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < min_for_len[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    // The position moves only on success. After a failure it still points at the bad byte, and
    // callers that go on must step over it themselves or they would loop forever.
    i += len;
    return true;
}

bool valid_utf8(const std::string& s) {
    char32_t cp;
    for (std::size_t i = 0; i < s.size();)
        if (!next_code_point(s, i, cp)) return false;
    return true;
}

// Replaces each byte that starts no valid sequence with U+FFFD (EF BF BD) and resumes at the very
// next byte, so valid text after damage survives. A cut-off E2 82 at the end becomes two
// replacement characters, one per byte.
std::string lossy_utf8(const std::string& s) {
    std::string out;
    char32_t cp;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t start = i;
        if (next_code_point(s, i, cp)) {
            out.append(s, start, i - start);
        } else {
            out += "\xEF\xBF\xBD";
            i = start + 1;
        }
    }
    return out;
}

// The code points Unicode counts as white space, including the no-break and ideographic spaces
// that the C library's isspace need not recognise.
bool is_white_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Best effort: the error is dropped, so a file that was never made is no problem here.
void remove_file(const fs::path& p) {
    std::error_code ec;
    fs::remove(p, ec);
}

// Prefers the session's own folder, then the day's temporary one. The error is passed on only when
// there is no capture whose folder could serve instead; finish_recording has already returned by
// then if there are none.
fs::path working_folder(const RecordingSession& session) {
    if (session.work_dir) return *session.work_dir;
    try {
        return day_temp_dir();
    } catch (const Error& e) {
        // The captures' own folder still holds everything this run needs.
        log_error(e);
        if (!session.captures.empty()) return session.captures.front().path.parent_path();
        throw;
    }
}

// A listener that throws a standard exception is logged and otherwise ignored, so the steps after
// the event, such as `session.finished`, still run.
void emit_event(RecordingSession& session, const std::string& event, const shell::json& payload) {
    if (!session.emit) return;
    try {
        session.emit(event, payload);
    } catch (const std::exception& e) {
        log_error(Error("failed to emit " + event).caused_by(e.what()));
    }
}

}  // namespace

std::string debug_quote(const std::string& text) {
    std::string out = "\"";
    char32_t cp;
    for (std::size_t i = 0; i < text.size();) {
        std::size_t start = i;
        if (!next_code_point(text, i, cp)) {
            char buf[16];
            std::snprintf(buf, sizeof buf, "\\x%02x", static_cast<unsigned char>(text[start]));
            out += buf;
            i = start + 1;
            continue;
        }
        switch (cp) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (cp < 0x20 || cp == 0x7F) {
                    char buf[16];
                    std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(cp));
                    out += buf;
                } else {
                    out.append(text, start, i - start);
                }
        }
    }
    return out + "\"";
}

// Joins the message and its causes in their stored order, as in "cannot open: no such file".
std::string chain_text(const Error& error) {
    std::string out = error.message();
    for (const auto& cause : error.causes()) out += ": " + cause;
    return out;
}

// Trims white space, replaces characters that are reserved in file names, then trims spaces and
// dots. For example "  ..My: talk?. " turns into "..My_ talk_." and ends as "My_ talk_". The
// result can be empty, as for "...", and the caller must then supply a name of its own.
std::string sanitize_recording_name(const std::string& name) {
    // Code points of the name (malformed bytes each become U+FFFD).
    std::vector<char32_t> cps;
    char32_t cp;
    for (std::size_t i = 0; i < name.size();) {
        std::size_t start = i;
        if (next_code_point(name, i, cp)) {
            cps.push_back(cp);
        } else {
            cps.push_back(0xFFFD);
            i = start + 1;
        }
    }
    std::size_t b = 0, e = cps.size();
    while (b < e && is_white_space(cps[b])) ++b;
    while (e > b && is_white_space(cps[e - 1])) --e;
    // Replacement works on the trimmed middle only, so a tab or line feed at either end vanishes
    // while one inside the name becomes an underscore.
    std::vector<char32_t> mid(cps.begin() + static_cast<std::ptrdiff_t>(b), cps.begin() + static_cast<std::ptrdiff_t>(e));
    for (auto& c : mid) {
        switch (c) {
            case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|': c = '_'; break;
            default:
                if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) c = '_';
        }
    }
    // The second trim must follow the first: dots are not white space, and removing one can
    // uncover a space behind it. With "a ." the dot goes first and then the space, leaving "a".
    b = 0;
    e = mid.size();
    while (b < e && (mid[b] == ' ' || mid[b] == '.')) ++b;
    while (e > b && (mid[e - 1] == ' ' || mid[e - 1] == '.')) --e;
    std::string out;
    for (std::size_t i = b; i < e; ++i) {
        char32_t c = mid[i];
        // Encodes back to UTF-8. The values are valid code points already, because the decoder
        // refused surrogates and anything above 0x10FFFF. U+00E9, for instance, gives 0xC0 | 3 and
        // 0x80 | 0x29, the bytes C3 A9.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Tries "talk.wav", then "talk (1).wav", "talk (2).wav" and so on until a name is free. A dangling
// symbolic link also counts as taken. The file is not created here.
fs::path unique_output_path(const fs::path& folder, const std::string& name) {
    fs::path candidate = folder / (name + ".wav");
    for (unsigned long long n = 1; metadata_readable(candidate); ++n)
        candidate = folder / (name + " (" + std::to_string(n) + ").wav");
    return candidate;
}

// Picks the capture with the most samples; on a tie the later one wins, so counts of 5, 9 and 9
// give index 2. An empty list gives 0 too, so callers must rule that out before indexing.
std::size_t best_capture_index(const std::vector<CaptureFile>& captures) {
    std::size_t best = 0;
    for (std::size_t i = 0; i < captures.size(); ++i)
        if (captures[i].samples >= captures[best].samples) best = i;
    return best;
}

// Nothing when both are missing, one alone unchanged, and otherwise both in argument order with ";
// " between. Calls can be nested to fold in more.
std::optional<std::string> join_warnings(const std::optional<std::string>& merge,
                                         const std::optional<std::string>& conversion) {
    if (merge && conversion) return *merge + "; " + *conversion;
    if (merge) return merge;
    return conversion;
}

// JSON text is UTF-8, so a name that is not valid is sent empty while a damaged path is sent with
// replacement characters. The warning key is present either way, null when there is nothing to
// say.
shell::json record_finish_payload(const fs::path& final_path, const std::string& file_name,
                                  const std::optional<std::string>& warning) {
    shell::json payload = shell::json::object();
    payload["name"] = valid_utf8(file_name) ? file_name : "";
    payload["path"] = lossy_utf8(final_path.string());
    payload["warning"] = warning ? shell::json(*warning) : shell::json(nullptr);
    return payload;
}

// Builds the filter graph that lines the two inputs up. Delays of 0 and 0.25 s give
// "[1:a]adelay=delays=250.000:all=1[late1];[0:a][late1]" followed by kMixFilter; with no delay
// kMixFilter stands alone. adelay counts in milliseconds, and all=1 extends the delay to every
// channel, as otherwise only the first would be shifted.
std::string mix_filter(double first_delay, double second_delay) {
    std::string delays, inputs;
    const double delay[] = {first_delay, second_delay};
    for (int i = 0; i < 2; ++i) {
        std::string input = "[" + std::to_string(i) + ":a]";
        if (delay[i] <= 0) {
            inputs += input;
            continue;
        }
        char ms[32];
        std::snprintf(ms, sizeof ms, "%.3f", delay[i] * 1000);
        delays += input + "adelay=delays=" + ms + ":all=1[late" + std::to_string(i) + "];";
        inputs += "[late" + std::to_string(i) + "]";
    }
    return delays.empty() ? kMixFilter : delays + inputs + kMixFilter;
}

// The order is significant: ffmpeg applies an option to the next file named, so -ignore_length
// must stand right before the -i it is meant for. It makes ffmpeg read past the size in the
// header, which 32 bits cannot state for an oversized file. With -rf64 auto the output may itself
// outgrow those fields.
std::vector<std::string> merge_arguments(const fs::path& first, const fs::path& second, const fs::path& merged,
                                         bool first_oversized, bool second_oversized, double first_delay,
                                         double second_delay) {
    std::vector<std::string> args;
    if (first_oversized) args.insert(args.end(), {"-ignore_length", "1"});
    args.insert(args.end(), {"-i", ffmpeg_file_arg(first)});
    if (second_oversized) args.insert(args.end(), {"-ignore_length", "1"});
    args.insert(args.end(), {"-i", ffmpeg_file_arg(second), "-filter_complex", mix_filter(first_delay, second_delay)});
    if (first_oversized || second_oversized) args.insert(args.end(), {"-rf64", "auto"});
    args.insert(args.end(), {ffmpeg_file_arg(merged), "-hide_banner", "-y", "-loglevel", "error"});
    return args;
}

// Produces 16-bit mono at 16000 Hz, that is 32000 bytes per second of audio. The two flags are
// separate because a source with a usable header can still be long enough to need the larger
// output format.
std::vector<std::string> normalize_arguments(const fs::path& source, const fs::path& output, bool source_oversized,
                                             bool large_output) {
    std::vector<std::string> args;
    if (source_oversized) args.insert(args.end(), {"-ignore_length", "1"});
    args.insert(args.end(), {"-i", ffmpeg_file_arg(source), "-ar", "16000", "-ac", "1", "-c:a", "pcm_s16le"});
    if (large_output) args.insert(args.end(), {"-rf64", "auto"});
    args.insert(args.end(), {ffmpeg_file_arg(output), "-hide_banner", "-y", "-loglevel", "error"});
    return args;
}

// Throws Error when ffmpeg is missing, a path is not UTF-8 or the exit code is not 0. What ffmpeg
// printed goes to the log only, and whether the output exists and is complete is left to
// mix_first_two.
void merge_captures(const fs::path& first, const fs::path& second, const fs::path& merged, bool first_oversized,
                    bool second_oversized, double first_delay, double second_delay) {
    auto ffmpeg = find_ffmpeg();
    if (!ffmpeg) throw Error("ffmpeg not found");
    for (const fs::path* p : {&merged, &first, &second})
        if (!valid_utf8(p->string())) throw Error("tostr");
    ProcessSpec job;
    job.argv = {ffmpeg->string()};
    auto args = merge_arguments(first, second, merged, first_oversized, second_oversized, first_delay, second_delay);
    job.argv.insert(job.argv.end(), args.begin(), args.end());
    ProcessOutcome outcome = run_process(job);
    if (outcome.exit_code != 0) {
        if (!outcome.err.empty()) LOG_ERROR("lexora::ffmpeg", "{}", outcome.err);
        throw Error("unable to merge files");
    }
}

// Unlike merge_captures, puts ffmpeg's own words and the arguments into the Error, so they end up
// in the warning that finish_recording builds.
void normalize_wav(const fs::path& source, const fs::path& output, bool source_oversized, bool large_output) {
    auto ffmpeg = find_ffmpeg();
    if (!ffmpeg) throw Error("ffmpeg not found");
    LOG_DEBUG("lexora::ffmpeg", "ffmpeg path is {}", ffmpeg->string());
    for (const fs::path* p : {&source, &output})
        if (!valid_utf8(p->string())) throw Error("tostr");
    auto args = normalize_arguments(source, output, source_oversized, large_output);
    std::string shown = "[";
    for (std::size_t i = 0; i < args.size(); ++i) shown += (i ? ", " : "") + debug_quote(args[i]);
    shown += "]";
    LOG_DEBUG("lexora::ffmpeg", "cmd: {} {}", debug_quote(ffmpeg->string()), shown);
    ProcessSpec job;
    job.argv = {ffmpeg->string()};
    job.argv.insert(job.argv.end(), args.begin(), args.end());
    job.keep_stderr = true;
    job.keep_limit = 1000;
    ProcessOutcome outcome = run_process(job);
    if (outcome.exit_code != 0) {
        std::string err = outcome.err.substr(0, 1000);
        std::string first = valid_utf8(err) ? debug_quote(err) : "stream did not contain valid UTF-8";
        throw Error("unable to convert file: " + first + " args: " + shown);
    }
    // An exit code of 0 is not taken as proof that a file was written.
    if (!metadata_readable(output)) throw Error("seems like ffmpeg failed for some reason. output not exists");
}

namespace {

// "1 h 2 min 3 s", "2 min 5 s", "7 s": a length of audio as the warnings say it, never less than it was.
std::string spoken_length(double seconds) {
    // Rounds up, so 2.2 s is told as "3 s"; the small subtraction keeps a rounding error such as
    // 5.0000001 from becoming 6. Minutes are shown whenever hours are: 3600 s reads "1 h 0 min 0
    // s".
    long total = static_cast<long>(std::ceil(seconds - 1e-6));
    long h = total / 3600, m = total / 60 % 60, s = total % 60;
    std::string out;
    if (h) out += std::to_string(h) + " h ";
    if (h || m) out += std::to_string(m) + " min ";
    return out + std::to_string(s) + " s";
}

// "0:04:05": a position in the recording, as a clock that counts whole seconds shows it.
std::string clock_position(double seconds) {
    // Rounds down, the opposite of spoken_length: 245.9 s is still 0:04:05. The small addition
    // lets 244.9999999 count as 245.
    long total = static_cast<long>(std::floor(seconds + 1e-6));
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld:%02ld:%02ld", total / 3600, total / 60 % 60, total % 60);
    return buf;
}

}  // namespace

// Takes the list by value because it sorts it. Positions must already be counted from the
// recording's start, as complete_captures leaves them; otherwise stretches from different captures
// could not be compared.
std::optional<std::string> lost_audio_warning(std::vector<LostAudio> lost) {
    if (lost.empty()) return std::nullopt;
    // The captures lose the same stretches of time: one list of them, overlaps joined.
    std::sort(lost.begin(), lost.end(), [](const LostAudio& a, const LostAudio& b) { return a.at_seconds < b.at_seconds; });
    std::vector<LostAudio> spans;
    for (const LostAudio& l : lost) {
        // Sorted by start, a stretch can only overlap or touch the last span kept. With 5 s lost
        // at 10 and 6 s lost at 12, 12 is within 15, the end becomes max(15, 18) and the span
        // lasts 8 s. The maximum keeps a stretch lying wholly inside from shortening the span.
        if (!spans.empty() && l.at_seconds <= spans.back().at_seconds + spans.back().seconds) {
            double end = std::max(spans.back().at_seconds + spans.back().seconds, l.at_seconds + l.seconds);
            spans.back().seconds = end - spans.back().at_seconds;
        } else {
            spans.push_back(l);
        }
    }
    double total = 0;
    for (const LostAudio& s : spans) total += s.seconds;
    // Only the list of places is cut short; the total above covers every span. Seven spans show
    // five and "and 2 more".
    constexpr std::size_t kListed = 5;
    std::string where;
    for (std::size_t i = 0; i < spans.size() && i < kListed; ++i)
        where += (i ? ", " : "") + spoken_length(spans[i].seconds) + " from " + clock_position(spans[i].at_seconds);
    if (spans.size() > kListed) where += " and " + std::to_string(spans.size() - kListed) + " more";
    return "The disk refused the recording for longer than the memory could hold it: " + spoken_length(total) +
           " of audio could not be kept (" + where + "); silence stands in their place";
}

// One sentence per device, in the order given. For a device never heard the length is not
// mentioned, as the whole recording lacks it.
std::optional<std::string> silent_devices_warning(const std::vector<DeviceSilence>& silent) {
    std::optional<std::string> warning;
    for (const DeviceSilence& d : silent) {
        std::string said = d.never_heard ? "No audio came from \"" + d.device + "\": the recording holds none of its sound"
                                         : "No audio came from \"" + d.device + "\" for " + spoken_length(d.seconds) +
                                               " of the recording";
        warning = join_warnings(warning, said);
    }
    return warning;
}

// Answers why the file cannot be relied on, or nothing when it passes. The flush comes first, so a
// disk that refuses the data is found before the file is read.
std::optional<std::string> check_finished_audio(const fs::path& file, double expected_seconds) {
    if (int err = shell::sync_file_contents(file)) return "it cannot be flushed to the disk: " + std::string(std::strerror(err));
    std::optional<double> on_disk = wav_file_seconds(file);
    if (!on_disk) return "it is not a readable WAV file";
    double seconds = *on_disk;
    // Nothing was recorded, and nothing is there: ffmpeg gives no duration for an empty file.
    bool empty_as_expected = seconds == 0 && expected_seconds < kLengthTolerance;
    if (!empty_as_expected) try {
        auto ffmpeg = find_ffmpeg();
        if (!ffmpeg) throw Error("ffmpeg not found");
        // The shorter of the two lengths counts, so that a header claiming more than ffmpeg can
        // find is not believed: 60 s stated and 42 s found is judged as 42 s.
        seconds = std::min(seconds, probe_duration(*ffmpeg, file));
    } catch (const Error& e) {
        return "ffmpeg cannot read it: " + chain_text(e);
    }
    shell::sync_folder_of(file);
    // The difference counts in both directions: a file that is too long fails as well.
    if (std::fabs(seconds - expected_seconds) > kLengthTolerance) {
        char buf[128];
        std::snprintf(buf, sizeof buf, "it holds %.1f s of the %.1f s recorded", seconds, expected_seconds);
        return std::string(buf);
    }
    return std::nullopt;
}

namespace {

// Stops the streams, then completes the capture files: everything their writers still hold goes
// to the disk (they keep trying while it refuses). Counts each capture's samples and length, and
// places it after the recording's time zero by its stream's first audio. Answers the audio the
// memory could not hold, placed in the recording.
std::vector<LostAudio> complete_captures(RecordingSession& session) {
    // Streams, writers and captures belong together by index. The list has one entry per capture,
    // and an entry stays empty when its stream is already gone or never delivered audio.
    std::vector<std::optional<std::chrono::steady_clock::time_point>> first_audio(session.captures.size());
    for (std::size_t i = 0; i < session.streams.size(); ++i) {
        std::unique_ptr<CaptureStream> stream;
        {
            // The stream is moved out under the lock but paused and released outside it, so anyone
            // else needing this mutex is not held up meanwhile and finds an empty pointer. A
            // second pass over the same session skips it for the same reason.
            std::lock_guard lock(session.streams[i]->mutex);
            stream = std::move(session.streams[i]->stream);
        }
        if (!stream) continue;
        // Has to be asked before the stream is released below, which takes the answer with it.
        if (i < first_audio.size()) first_audio[i] = stream->first_audio_at();
        LOG_DEBUG(kTarget, "Pausing stream");
        try {
            // A failing pause is only logged, because releasing the stream ends its capture in any
            // case.
            stream->pause();
        } catch (const Error& e) {
            log_error(e);
        } catch (const std::exception& e) {
            log_error(Error(e.what()));
        }
        stream.reset();  // no sample arrives after this
    }
    // Streams tell when their audio began; captures an earlier run left come with their starts.
    if (std::any_of(first_audio.begin(), first_audio.end(), [](const auto& at) { return at.has_value(); })) {
        std::vector<double> starts = capture_starts(first_audio);
        for (std::size_t i = 0; i < session.captures.size(); ++i) session.captures[i].starts_at = starts[i];
    }
    std::vector<LostAudio> lost;
    for (std::size_t i = 0; i < session.writers.size() && i < session.captures.size(); ++i) {
        LOG_DEBUG(kTarget, "Finalizing writer");
        CaptureWriter& writer = *session.writers[i];
        // Allowed only now that the stream is released, as finish() requires that nothing pushes
        // any more. It blocks for as long as the disk refuses the held samples.
        CaptureSummary summary = writer.finish();
        CaptureFile& capture = session.captures[i];
        capture.samples = summary.data_bytes / writer.format().bytes_per_sample();
        capture.oversized = summary.oversized;
        capture.seconds = writer.seconds_of(summary.data_bytes);
        // A failure here does not drop the capture: what reached the file is still counted and
        // used.
        if (summary.failure) log_error(Error(*summary.failure + " (" + capture.path.string() + ")"));
        for (LostAudio l : summary.lost) {
            // The writer counts from the beginning of its own file. A loss at 10 s in a capture
            // that started 0.4 s late lies at 10.4 s of the recording, so the starts must be set
            // before this loop.
            l.at_seconds += capture.starts_at;
            lost.push_back(l);
        }
    }
    return lost;
}

// Mixes the first two captures into `merged`, each from its start, and checks the result: why it
// cannot be trusted, or nothing.
std::optional<std::string> mix_first_two(const std::vector<CaptureFile>& captures, const fs::path& merged,
                                         double& mixed_seconds) {
    // Needs at least two captures; the caller checks that.
    const CaptureFile &first = captures[0], &second = captures[1];
    // The earlier capture becomes time zero, so at least one delay is 0. Starts of 0.2 and 0.5 s
    // give delays of 0 and 0.3 s; with lengths of 10 and 9.9 s the mix is expected to last max(10,
    // 10.2) = 10.2 s.
    double zero = std::min(first.starts_at, second.starts_at);
    double first_delay = first.starts_at - zero, second_delay = second.starts_at - zero;
    mixed_seconds = std::max(first_delay + first.seconds, second_delay + second.seconds);
    LOG_DEBUG(kTarget, "Merging WAV files");
    try {
        merge_captures(first.path, second.path, merged, first.oversized, second.oversized, first_delay, second_delay);
        // Setting the expected length before the try lets the check use it, and the caller
        // receives it through the reference.
        return metadata_readable(merged) ? check_finished_audio(merged, mixed_seconds) : "it produced no output";
    } catch (const Error& e) {
        return chain_text(e);
    }
}

}  // namespace

// Runs to the end with a file in nearly every case: failed mixing or conversion turns into a
// warning. The exceptions are a session without captures, which sends record_error, and a session
// for the mix alone whose mix fails, which returns without an event or a call to `finished`.
void finish_recording(RecordingSession& session, const shell::json& /*payload*/) {
    // 1. Stop the streams and complete the capture files; which devices gave no audio is judged
    //    while they still play.
    std::vector<DeviceSilence> silent = session.silence ? session.silence->stop() : std::vector<DeviceSilence>{};
    std::vector<LostAudio> lost = complete_captures(session);

    // 2. Nothing captured.
    if (session.captures.empty()) {
        LOG_ERROR(kTarget, "Recording stopped without any capture files");
        emit_event(session, "record_error", shell::json{{"message", kNoCaptureMessage}});
        if (session.finished) session.finished();
        return;
    }

    fs::path folder = working_folder(session);
    // 3. Best capture.
    const CaptureFile& best = session.captures[best_capture_index(session.captures)];
    fs::path source = best.path;
    double source_seconds = best.seconds;
    bool source_oversized = best.oversized;
    bool any_oversized = false;
    for (auto& c : session.captures) any_oversized = any_oversized || c.oversized;

    // 4. Mix the first two when both hold audio. Each file made here is trusted only once checked:
    //    flushed, readable, and as long as what it was made from. Without their mix, the recording
    //    goes on as its best capture for now, and no capture goes until the mix is made.
    bool mix_wanted = session.captures.size() >= 2 && session.captures[0].samples > 0 && session.captures[1].samples > 0;
    std::optional<std::string> merge_warning;
    std::optional<fs::path> merged_file;
    bool mix_pending = false;
    if (mix_wanted) {
        fs::path merged = folder / (random_name() + ".wav");
        double mixed_seconds = 0;
        std::optional<std::string> reason = mix_first_two(session.captures, merged, mixed_seconds);
        if (!reason) {
            source = merged;
            source_seconds = mixed_seconds;
            // The mix has a header written by ffmpeg, in RF64 form if needed, so its stated length
            // can be used even when the captures' could not.
            source_oversized = false;
            merged_file = merged;
        } else {
            // Whatever ffmpeg left behind goes, so that a partial mix is not mistaken for a result
            // later.
            remove_file(merged);
            session.mix_failure = reason;
        }
    } else if (session.mix_only) {
        session.mix_failure = "fewer than two of its captures hold audio";
    }
    if (session.mix_failure) {
        if (session.mix_only) {
            // Finished again for its mix alone: what it went on as stays, and so does everything else.
            LOG_ERROR(kTarget, "The captures in {} could not be mixed: {}", folder.string(), *session.mix_failure);
            return;
        }
        mix_pending = true;
        merge_warning = "Audio merge failed; preserving the best raw capture: " + *session.mix_failure + kMixPendingNote;
        LOG_ERROR(kTarget, "{}", *merge_warning);
    }

    LOG_DEBUG(kTarget, "Emitting record_finish event");
    // 6.-9. Name and convert.
    std::string name;
    if (session.recording_name) name = sanitize_recording_name(*session.recording_name);
    // Covers both a missing name and one that had nothing left after sanitizing. Without a known
    // stop time the current time is used.
    if (name.empty()) name = timestamp_name(session.stopped_at.value_or(std::time(nullptr)));
    fs::path output = unique_output_path(folder, name);
    fs::path final_path;
    std::optional<std::string> conversion_warning;
    std::optional<std::string> reason;
    try {
        // The last flag looks at all captures, not just the source: a mix of oversized captures is
        // not marked oversized itself but can still be very long.
        normalize_wav(source, output, source_oversized, any_oversized);
        // Conversion must not change the length, so the output is measured against the source's
        // seconds.
        reason = metadata_readable(output) ? check_finished_audio(output, source_seconds)
                                           : "normalization produced no output";
    } catch (const Error& e) {
        reason = chain_text(e);
    }
    bool converted = !reason;
    if (converted) {
        final_path = output;
    } else {
        // The recording goes on as the unconverted file, under its own name: nothing is renamed
        // before a record names it, and a rename could leave the record naming a file that is gone.
        remove_file(output);
        conversion_warning = "Audio normalization failed; preserving the unnormalized capture: " + *reason;
        LOG_ERROR(kTarget, "{}", *conversion_warning);
        final_path = source;
    }
    std::optional<std::string> warning = join_warnings(
        join_warnings(join_warnings(session.note, silent_devices_warning(silent)), lost_audio_warning(std::move(lost))),
        join_warnings(merge_warning, conversion_warning));
    // The name shown stays the intended one even when the conversion failed and the path points to
    // a capture or the mix under another name.
    std::string shown_name = output.filename().string();

    // 10. The finished file is recorded as awaiting its project before anything it came from is
    //     deleted: whenever the process ends, one or the other is on disk with its record.
    FinishedFile finished{final_path, shown_name, warning, mix_pending, {}};
    // Kept in the order of the captures, so that a later attempt at the mix can place them without
    // their streams.
    for (const CaptureFile& c : session.captures) finished.capture_starts.push_back(c.starts_at);
    // Without a `keep_finished` callback the file counts as kept; when the callback answers false,
    // nothing is deleted below, yet the finish is still reported.
    bool kept = !session.keep_finished || session.keep_finished(finished);

    // 11. Delete the intermediate files, once the checked result holding every capture's audio is
    //     on record. A recording that could not be converted keeps its captures: the file it goes on
    //     as came from them unchecked; one that could not be mixed keeps them until it is mixed.
    if (kept) {
        std::vector<fs::path> leftovers;
        // The mix is deleted only along with a successful conversion, since otherwise it is the
        // very file the recording goes on as.
        if (converted && !mix_pending) {
            for (auto& c : session.captures) leftovers.push_back(c.path);
            if (merged_file) leftovers.push_back(*merged_file);
        }
        // What the recording went on as before it was mixed, unless that was one of its captures.
        bool superseded_is_capture = std::any_of(session.captures.begin(), session.captures.end(),
                                                 [&](const CaptureFile& c) { return session.superseded == c.path; });
        if (session.superseded && !superseded_is_capture) leftovers.push_back(*session.superseded);
        for (const auto& p : leftovers) {
            // The final file is never deleted, even if it is also on the list, and files already
            // gone are passed over.
            if (p == final_path || !metadata_readable(p)) continue;
            std::error_code ec;
            // remove answers false without an error when the file has vanished in the meantime;
            // only a real refusal is logged, and the remaining files are still tried.
            if (!fs::remove(p, ec) && ec) log_error(Error("failed to delete " + p.string()).caused_by(ec.message()));
        }
        shell::sync_folder_of(final_path);
    }

    // Sent after the record and the clean-up, so a listener that acts on it finds the folder in
    // its final state.
    emit_event(session, "record_finish", record_finish_payload(final_path, shown_name, warning));
    if (session.finished) session.finished();
}

}  // namespace lexora::audio
