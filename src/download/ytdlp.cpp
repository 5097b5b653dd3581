/*
 * Builds the yt-dlp command line, runs it while turning its stdout lines into progress values, and
 * looks up the tag of the latest release. A run goes from ytdlp_argv to run_ytdlp, which passes
 * each output line through parse_progress_line and, on failure, builds its error from the captured
 * stderr. Progress lines are repaired to valid UTF-8 before parsing, whereas error text is cut at
 * the first invalid line. The release lookup is separate: it fetches a JSON answer with fetch_text
 * and takes one field from it.
 */
#include "src/download/ytdlp.hpp"
#include "shell/strict_json.hpp"

#include <charconv>
#include <cstdio>
#include <cstdlib>

#include "src/errors.hpp"
#include "src/process.hpp"

namespace lexora::download {

namespace {

bool is_space(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && is_space(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && is_space(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

// Length of the valid UTF-8 sequence at the start of `s`, or 0 when it is invalid.
std::size_t utf8_sequence(std::string_view s) {
    // Reads the first byte unchecked, so `s` must not be empty.
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    unsigned char c = b(0);
    if (c < 0x80) return 1;
    std::size_t n;
    // Only the second byte has a narrower range for some lead bytes: E0 and F0 raise the lower
    // bound to exclude overlong forms, ED lowers the upper one to exclude surrogates, and F4 to
    // stay within U+10FFFF. So E2 82 AC gives 3, but ED A0 80 gives 0.
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c == 0xE0) n = 3, lo = 0xA0;
    else if (c >= 0xE1 && c <= 0xEC) n = 3;
    else if (c == 0xED) n = 3, hi = 0x9F;
    else if (c >= 0xEE && c <= 0xEF) n = 3;
    else if (c == 0xF0) n = 4, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3) n = 4;
    else if (c == 0xF4) n = 4, hi = 0x8F;
    else return 0;
    if (s.size() < n) return 0;
    if (b(1) < lo || b(1) > hi) return 0;
    for (std::size_t i = 2; i < n; ++i)
        if (b(i) < 0x80 || b(i) > 0xBF) return 0;
    return n;
}

bool valid_utf8(std::string_view s) {
    while (!s.empty()) {
        std::size_t n = utf8_sequence(s);
        if (n == 0) return false;
        s.remove_prefix(n);
    }
    return true;
}

std::optional<float> parse_f32(std::string_view s) {
    // from_chars does not accept a leading plus sign, so one is removed first.
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty() || s.front() == '+') return std::nullopt;
    float value = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // The whole text must be a number: "12.5x" is rejected instead of being read as 12.5.
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::string_view> ytdlp_asset_name(std::string_view key) {
    for (const YtdlpAsset& asset : kYtdlpAssets)
        if (asset.key == key) return asset.file_name;
    return std::nullopt;
}

std::filesystem::path ytdlp_executable(const std::filesystem::path& local_data) {
    auto name = ytdlp_asset_name(kBuildPlatformKey);
    if (!name) throw Error("yt-dlp publishes no program for this platform (" + std::string(kBuildPlatformKey) + ")");
    return local_data / *name;
}

std::vector<std::string> ytdlp_argv(const std::filesystem::path& executable, const std::string& url,
                                    const std::string& out_path, const std::string& ffmpeg_location) {
    std::string literal_out;
    for (char c : out_path) {
        // yt-dlp treats the -o value as a template in which % starts a field, so "100%.m4a" is
        // passed as "100%%.m4a" to be taken literally.
        if (c == '%') literal_out += '%';
        literal_out += c;
    }
    // The "--" ends the options, so an address that begins with a dash cannot be read as one.
    return {executable.string(), "--progress-template", std::string(kProgressTemplate), "--no-playlist", "-x",
            "--audio-format", "m4a", "--ffmpeg-location", ffmpeg_location, "-o", literal_out, "--", url};
}

std::string lossy_utf8(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    while (!s.empty()) {
        std::size_t n = utf8_sequence(s);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            // Skip the maximal invalid prefix of one sequence: the lead byte, then continuation bytes
            // that could have belonged to it.
            s.remove_prefix(1);
            continue;
        }
        out.append(s.substr(0, n));
        s.remove_prefix(n);
    }
    return out;
}

std::optional<float> parse_progress_line(std::string_view raw_line) {
    std::string text = lossy_utf8(raw_line);
    std::erase(text, '\r');
    std::string_view t = trim(text);
    // A cheap test on the first 10 characters keeps ordinary output lines away from the JSON
    // parser.
    if (t.size() < 10 || t.substr(0, 10) != "{\"progress") return std::nullopt;
    shell::json doc;
    try {
        doc = shell::parse_json_limited(std::string(t));
    } catch (const shell::json::exception&) {
        return std::nullopt;
    }
    std::string str;
    if (doc.is_object()) {
        auto it = doc.find("progress_str");
        if (it != doc.end() && it->is_string()) str = it->get<std::string>();
    }
    // For {"progress_str":" 42.5%"} the text becomes "42.5%", then "42.5", and the result is 42.5.
    // A missing or non-string field leaves the text empty, which parse_f32 turns into nothing.
    std::string number(trim(str));
    std::erase(number, '%');
    return parse_f32(number);
}

shell::json progress_payload(float percent) {
    char buf[64];
    // Goes through the shortest decimal text of the float, so 42.1f becomes the double 42.1; a
    // direct cast would give about 42.0999985.
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, percent);
    if (ec != std::errc()) return static_cast<double>(percent);
    return std::strtod(std::string(buf, end).c_str(), nullptr);
}

std::string join_error_lines(std::string_view captured) {
    std::string out;
    // Testing whether `out` is empty would not do: a leading blank line adds no text, yet its line
    // break must be kept.
    bool first = true;
    while (!captured.empty()) {
        auto nl = captured.find('\n');
        std::string_view line = captured.substr(0, nl);
        captured.remove_prefix(nl == std::string_view::npos ? captured.size() : nl + 1);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // Everything from the first line that is not valid UTF-8 is dropped, including later valid
        // lines.
        if (!valid_utf8(line)) break;
        if (!first) out += '\n';
        out.append(line);
        first = false;
    }
    return out;
}

void run_ytdlp(const std::vector<std::string>& argv, const AudioRun& run) {
    ProcessSpec job;
    job.argv = argv;
    job.keep_stderr = true;
    job.cancel = run.cancel;
    job.cancel_poll = run.cancel_poll;
    job.on_stdout_line = [&](std::string_view line) {
        if (run.cancel && run.cancel->load()) return;
        if (auto percent = parse_progress_line(line); percent && run.on_progress) run.on_progress(*percent);
    };
    ProcessOutcome outcome = run_process(job);
    // A cancelled run returns normally, like a successful one, so the caller must check the flag
    // to tell them apart. The flag is read again because a cancellation may come as the process is
    // already failing.
    if (outcome.exit_code == 0 || outcome.cancelled || (run.cancel && run.cancel->load())) return;
    std::string text = join_error_lines(outcome.err);
    std::fprintf(stderr, "Error: %s\n", text.c_str());
    std::fflush(stderr);
    throw Error("Failed to download audio: " + text);
}

std::string latest_release_url(const std::string& base) {
    std::string b = base;
    while (!b.empty() && b.back() == '/') b.pop_back();
    return b + kLatestReleasePath;
}

std::string parse_release_tag(const std::string& body) {
    shell::json doc;
    try {
        doc = shell::parse_json_limited(body);
    } catch (const shell::json::exception& e) {
        throw Error("error decoding response body").caused_by(e.what());
    }
    if (doc.is_object()) {
        auto it = doc.find("tag_name");
        // Valid JSON that is not an object, or whose tag is not a string, ends in the error below,
        // not in the decoding error.
        if (it != doc.end() && it->is_string()) return it->get<std::string>();
    }
    throw Error("missing tag_name in latest release response");
}

std::string latest_ytdlp_tag(const std::string& base, FetchOptions options) {
    // The options are a copy, so replacing the user agent does not touch the caller's; its cancel
    // state is still shared.
    options.user_agent = kReleaseUserAgent;
    return parse_release_tag(fetch_text(latest_release_url(base), options));
}

}  // namespace lexora::download
