// yt-dlp: command line, progress lines, the process run (with a scripted stand-in for yt-dlp)
// and the release look-up against the loopback release API.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <sstream>
#include <thread>

#include "src/download/ytdlp.hpp"
#include "src/errors.hpp"
#include "tests/support/files_peer.hpp"

using namespace testsupport;
using namespace lexora::download;
using namespace std::chrono_literals;

namespace {

// A stand-in for yt-dlp: a shell script with the given body, its arguments saved one per line.
fs::path fake_ytdlp(const fs::path& dir, const std::string& body) {
    // The name is fixed, so a second call with the same directory replaces the first script.
    fs::path script = dir / "yt-dlp";
    std::ofstream out(script);
    // The arguments go through printf's %s so that one starting with a dash or holding a percent
    // sign is saved unchanged. Each run overwrites args.txt.
    out << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" << (dir / "args.txt").string() << "\"\n"
        << body << "\n";
    // Must be closed before the script is run: the text has to be on disk, and Linux refuses to
    // execute a file that is still open for writing.
    out.close();
    ::chmod(script.c_str(), 0755);
    return script;
}

std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Gives the error's message, or an empty string when the run succeeds, so that success and failure
// can be checked with one comparison. Exceptions of other types pass through.
std::string run_error(const std::vector<std::string>& argv, const AudioRun& run) {
    try {
        run_ytdlp(argv, run);
        return "";
    } catch (const lexora::Error& e) {
        return e.message();
    }
}

}  // namespace

TEST(YtdlpCommandLine, TemplateOptionsAndUrlAfterDoubleDash) {
    EXPECT_EQ(kProgressTemplate.size(), 125u);
    EXPECT_EQ(kProgressTemplate.back(), '\n');
    // The first newline is at index 124, the last of the 125 characters, so the template prints
    // one line per progress report.
    EXPECT_EQ(kProgressTemplate.find('\n'), 124u);
    // The URL starts with a dash and would be read as an option if it didn't follow the double
    // dash. The percent sign in the output path is doubled because yt-dlp treats -o as a template.
    // An empty ffmpeg location is still passed, as an empty argument.
    auto argv = ytdlp_argv("/data/yt-dlp", "-o/etc/evil", "/tmp/a 50%.m4a", "");
    std::vector<std::string> expected = {"/data/yt-dlp", "--progress-template", std::string(kProgressTemplate),
                                         "--no-playlist", "-x", "--audio-format", "m4a", "--ffmpeg-location", "",
                                         "-o", "/tmp/a 50%%.m4a", "--", "-o/etc/evil"};
    EXPECT_EQ(argv, expected);
}

TEST(YtdlpCommandLine, ExecutableIsTheReleaseAssetOfThisPlatform) {
    // Both macOS architectures share one asset. An unknown architecture, or a key without one,
    // gives no name instead of a guess.
    std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"windows-x86_64", "yt-dlp.exe"},   {"windows-aarch64", "yt-dlp_arm64.exe"},
        {"linux-x86_64", "yt-dlp_linux"},   {"linux-aarch64", "yt-dlp_linux_aarch64"},
        {"macos-x86_64", "yt-dlp_macos"},   {"macos-aarch64", "yt-dlp_macos"},
        {"linux-riscv64", std::nullopt},    {"linux", std::nullopt},
    };
    for (const auto& [key, name] : cases) {
        auto found = ytdlp_asset_name(key);
        // The found name is turned into an optional string so that both sides have the same type
        // and a missing name can be compared too.
        EXPECT_EQ(found ? std::optional<std::string>(*found) : std::nullopt, name) << key;
    }
#if defined(__x86_64__)
    EXPECT_EQ(ytdlp_executable("/data"), fs::path("/data/yt-dlp_linux"));
#elif defined(__aarch64__)
    EXPECT_EQ(ytdlp_executable("/data"), fs::path("/data/yt-dlp_linux_aarch64"));
#endif
}

TEST(YtdlpProgress, LinesThatGiveAPercentage) {
    struct Case {
        std::string line;
        std::optional<float> percent;
    };
    // The percentage comes from progress_str, not from progress: the second case has "1" in one
    // and "100.0%" in the other, and gives 100. The progress key must still be there, which is why
    // the line with "other" gives nothing.
    std::vector<Case> cases = {
        {R"({"progress": "45.3", "total_bytes": "100", "progress_str": " 45.3%"})", 45.3f},
        {R"(  {"progress": "1", "total_bytes": "NA", "progress_str": "100.0%"}  )", 100.0f},
        {"{\"progress\": \"1\", \"progress_str\": \"12.5%\"}\r", 12.5f},
        {"{\"progr\ress\": \"1\", \"progress_str\": \"7%\"}", 7.0f},  // every carriage return is removed
        {R"({"progress": "1", "progress_str": "abc%"})", std::nullopt},
        {R"({"progress": "1", "progress_str": "45.3 %"})", std::nullopt},  // trimmed before the sign goes
        {R"({"progress": "1", "progress_str": 45.3})", std::nullopt},     // not a string: empty text
        {R"({"progress": "1"})", std::nullopt},
        {R"({"progress": broken)", std::nullopt},
        {R"({"other": 1, "progress_str": "5%"})", std::nullopt},
        {"[download] 45.3% of 10MiB", std::nullopt},
        {"{\"progress", std::nullopt},
        {"{\"progress\": \"1\", \"progress_str\": \"\xff 9%\"}", std::nullopt},
        {"{\"progress\": \"\xff\", \"progress_str\": \"9%\"}", 9.0f},  // invalid UTF-8 elsewhere is replaced
    };
    for (auto& c : cases) EXPECT_EQ(parse_progress_line(c.line), c.percent) << c.line;
    // Widened to a double, 45.3f would print as 45.29999923706055, so the payload has to keep the
    // short decimal form of the float.
    EXPECT_EQ(progress_payload(45.3f).dump(), "45.3");
    // A whole number keeps its decimal part and stays a floating-point value in the JSON.
    EXPECT_EQ(progress_payload(100.0f).dump(), "100.0");
}

TEST(YtdlpProgress, ErrorLinesAreJoinedUntilInvalidText) {
    // The newline at the end adds no empty last line.
    EXPECT_EQ(join_error_lines("first\nsecond\n"), "first\nsecond");
    EXPECT_EQ(join_error_lines("a\r\nb"), "a\nb");
    // Joining stops at the first line that isn't valid UTF-8, so the valid "c" after it is lost as
    // well.
    EXPECT_EQ(join_error_lines("a\n\xff\nc\n"), "a");
    EXPECT_EQ(join_error_lines(""), "");
}

TEST(YtdlpRun, ProgressLinesBecomeEvents) {
    TempDir dir;
    // The shell's printf turns %% into one percent sign and writes the carriage return. Plain text
    // lines between the progress lines must be passed over, and output on standard error with exit
    // code 0 is no failure.
    auto exe = fake_ytdlp(dir.path,
                          "echo '[generic] Extracting URL'\n"
                          "printf '{\"progress\": \"1\", \"total_bytes\": \"9\", \"progress_str\": \" 45.3%%\"}\\r\\n'\n"
                          "printf 'noise without end'; printf '\\n'\n"
                          "printf '{\"progress\": \"1\", \"total_bytes\": \"9\", \"progress_str\": \"100%%\"}\\n'\n"
                          "echo 'warning on stderr' >&2\nexit 0");
    std::vector<float> seen;
    AudioRun run;
    run.on_progress = [&](float p) { seen.push_back(p); };
    EXPECT_EQ(run_error(ytdlp_argv(exe, "-x https://a", "/tmp/out.m4a", "/usr/bin/ffmpeg"), run), "");
    EXPECT_EQ(seen, (std::vector<float>{45.3f, 100.0f}));
    std::string args = read_file(dir.path / "args.txt");
    // The whole URL, with its leading -x and its space, arrives as a single argument after the
    // double dash.
    EXPECT_NE(args.find("\n--\n-x https://a\n"), std::string::npos) << args;
    EXPECT_NE(args.find("--ffmpeg-location\n/usr/bin/ffmpeg\n-o\n/tmp/out.m4a\n"), std::string::npos) << args;
}

TEST(YtdlpRun, FailureCarriesAllOfStandardErrorWithoutBlocking) {
    TempDir dir;
    // More than a pipe's worth on both streams before the end: reading one stream only would hang.
    auto exe = fake_ytdlp(dir.path,
                          "i=0; while [ $i -lt 3000 ]; do echo \"ERROR: line $i of a long complaint about the page\" >&2;"
                          " echo \"[download] chatter $i\"; i=$((i+1)); done\n"
                          "echo 'ERROR: last line' >&2\nexit 1");
    std::string error = run_error(ytdlp_argv(exe, "https://a", "/tmp/o.m4a", ""), AudioRun{});
    ASSERT_TRUE(error.starts_with("Failed to download audio: ERROR: line 0 of")) << error.substr(0, 200);
    EXPECT_TRUE(error.ends_with("\nERROR: last line")) << error.substr(error.size() - 100);
    // The line before the last is there too, so the middle of the text was not cut to make room
    // for the end.
    EXPECT_NE(error.find("\nERROR: line 2999 of"), std::string::npos);

    // Replaces the script above under the same path. Exit code 2 is treated like 1, and the
    // message holds the lines of standard error without the final newline.
    auto two = fake_ytdlp(dir.path, "echo one >&2; echo two >&2; exit 2");
    EXPECT_EQ(run_error(ytdlp_argv(two, "https://a", "/tmp/o.m4a", ""), AudioRun{}), "Failed to download audio: one\ntwo");
}

TEST(YtdlpRun, CancelKillsTheProcessAndAnswersSuccess) {
    TempDir dir;
    // It waits for the test, which lets it go only after the verdict: were it not killed, the run
    // would never end (and then fail).
    Gate gate;
    // The script reports progress first, so that the callback can cancel, then writes an error and
    // blocks in read. Without the kill it would end with code 1 once the gate opens, and the run
    // would report "failing later".
    auto exe = fake_ytdlp(dir.path,
                          "printf '{\"progress\": \"1\", \"total_bytes\": \"9\", \"progress_str\": \"5%%\"}\\n'\n"
                          "echo 'failing later' >&2\nread _ < '" + gate.path().string() + "'\nexit 1");
    // Atomic because the callback sets it on the side of the run, which is on another thread than
    // the test. It must outlive the run, which holds a pointer to it.
    std::atomic<bool> cancel{false};
    AudioRun run;
    run.cancel = &cancel;
    run.on_progress = [&](float) { cancel = true; };  // the user cancels once progress shows
    // Started on its own thread so that the test can limit how long it waits.
    auto error = std::async(std::launch::async, [&] { return run_error(ytdlp_argv(exe, "https://a", "/tmp/o.m4a", ""), run); });
    bool ended = error.wait_for(kHangGuard) == std::future_status::ready;
    // Must come before the assertion: a future from std::async waits for its task when destroyed,
    // so returning with the script still blocked would hang the test.
    gate.release();
    ASSERT_TRUE(ended) << "the cancel did not end the run";
    // The empty text means that no error was thrown, although the process was killed and had
    // written to standard error.
    EXPECT_EQ(error.get(), "");
}

TEST(YtdlpRun, MissingExecutableIsAStartFailure) {
    TempDir dir;
    // The directory is empty, so the program can't be started, and the message has to name the
    // path that was tried.
    std::string error = run_error(ytdlp_argv(dir.path / "yt-dlp", "https://a", "/tmp/o.m4a", ""), AudioRun{});
    EXPECT_NE(error.find(dir.path.string()), std::string::npos) << error;
    try {
        // Run again without the helper, which returns just the message, because the system's
        // reason is looked up in text().
        run_ytdlp(ytdlp_argv(dir.path / "yt-dlp", "https://a", "/tmp/o.m4a", ""), AudioRun{});
    } catch (const lexora::Error& e) {
        EXPECT_NE(e.text().find("No such file or directory"), std::string::npos) << e.text();
    }
}

TEST(YtdlpRelease, LookupAgainstTheReleaseApi) {
    FilesPeer peer;
    // A slash at the end of the base address is not doubled in the result.
    EXPECT_EQ(latest_release_url(peer.base() + "/"), peer.url("/repos/yt-dlp/yt-dlp/releases/latest"));
    struct Case {
        int status;
        std::string body, tag, error;
    };
    std::string url = peer.url("/repos/yt-dlp/yt-dlp/releases/latest");
    // Each case expects either a tag or an error. Valid JSON without a string tag_name, even an
    // array, counts as a missing tag, while a body that isn't JSON is a decoding error. The status
    // comes first: the 403 body is valid JSON, yet the error is about the status.
    std::vector<Case> cases = {
        {200, R"({"tag_name":"2025.10.22","assets":[]})", "2025.10.22", ""},
        {200, R"({"name":"no tag"})", "", "missing tag_name in latest release response"},
        {200, R"({"tag_name":2025})", "", "missing tag_name in latest release response"},
        {200, R"([1,2])", "", "missing tag_name in latest release response"},
        {200, "<html>rate limited</html>", "", "error decoding response body"},
        {403, R"({"message":"API rate limit exceeded"})", "", "HTTP status client error (403 Forbidden) for url (" + url + ")"},
        {502, "", "", "HTTP status server error (502 Bad Gateway) for url (" + url + ")"},
    };
    for (auto& c : cases) {
        peer.set_release(c.status, c.body);
        SCOPED_TRACE(c.body);
        try {
            EXPECT_EQ(latest_ytdlp_tag(peer.base()), c.tag) << c.body;
            // Reached when nothing was thrown, so a case that expects an error fails here.
            EXPECT_TRUE(c.error.empty()) << c.body;
        } catch (const lexora::Error& e) {
            // A case that expects a tag has an empty error text, so an unexpected exception fails
            // this comparison.
            EXPECT_EQ(e.message(), c.error) << c.body;
        }
    }
    EXPECT_EQ(peer.stats()["release_user_agent"], "zuvo-app");
    // Nothing listens on that port: a transport failure.
    std::string closed = "http://127.0.0.1:9";
    try {
        latest_ytdlp_tag(closed);
        // Without this, a look-up that returned normally would let the test pass.
        ADD_FAILURE() << "no error";
    } catch (const lexora::Error& e) {
        EXPECT_EQ(e.message(), "error sending request for url (http://127.0.0.1:9/repos/yt-dlp/yt-dlp/releases/latest)");
    }
}
