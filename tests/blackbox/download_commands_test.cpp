// The media acquisition commands through the browser front end's /ipc/ bridge, against the
// loopback file server and release API, with the real yt-dlp and ffmpeg.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <sstream>

#include "src/download/ytdlp.hpp"
#include "tests/support/files_peer.hpp"
#include "tests/support/process.hpp"

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// Binary mode matters here because whole executables are compared through this function. A file
// that cannot be opened reads as an empty string.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// An existing file is emptied and rewritten, which keeps its permission bits. The stream closes on
// return, and that has to happen before a script written here can be run.
void write_file(const fs::path& p, const std::string& data) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << data;
}

// The tool prints 64 hexadecimal digits followed by the file name, and just the digits are kept.
std::string sha256_of(const fs::path& p) {
    auto r = run_process({"sha256sum", p.string()});
    return r.out.substr(0, 64);
}

// Where the page installs yt-dlp: the local data folder joined with the release asset of the
// platform and processor that the shell's os service reports.
fs::path ytdlp_install_path(ServedApp& app) {
    std::string key = app.call("plugin:os|platform").get<std::string>() + "-" + app.call("plugin:os|arch").get<std::string>();
    auto name = lexora::download::ytdlp_asset_name(key);
    // This throws because the fatal gtest assertions can be used only in functions that return
    // void, and this one returns a path.
    if (!name) throw std::runtime_error("no yt-dlp asset for " + key);
    fs::path folder = app.call("plugin:path|resolve_directory", {{"directory", "AppLocalData"}}).get<std::string>();
    return folder / *name;
}

// A stand-in for yt-dlp installed where the application runs it.
void install_fake_ytdlp(ServedApp& app, const std::string& body) {
    // The body is pasted into a shell script as it is, so a caller has to escape it twice, for C++
    // and for the shell. The folder is created first because nothing has been installed yet.
    fs::path exe = ytdlp_install_path(app);
    fs::create_directories(exe.parent_path());
    write_file(exe, "#!/bin/sh\n" + body + "\n");
    ::chmod(exe.c_str(), 0755);
}

// A success gives an empty string, so a caller that expects an error text fails on it. A failed
// answer must contain `error`, since the subscript on a constant JSON object does not add a
// missing key.
std::string error_of(const json& answer) {
    if (answer.value("ok", false)) return "";
    return answer["error"].is_string() ? answer["error"].get<std::string>() : answer["error"].dump();
}

}  // namespace

TEST(DownloadCommands, DownloadFileAnswersAndFails) {
    FilesPeer peer;
    ServedApp app;
    TempDir dir;
    fs::path target = dir.path / "tool.exe";
    json ok = app.invoke("download_file", {{"url", peer.url("/bytes?size=3000000")}, {"path", target.string()}});
    EXPECT_EQ(ok, (json{{"ok", true}, {"value", nullptr}}));
    EXPECT_EQ(fs::file_size(target), 3000000u);
    // The data is collected in a ".part" file beside the target, and that file must be gone once
    // the download has succeeded.
    EXPECT_FALSE(fs::exists(target.string() + ".part"));

    // The target still holds the earlier download. The size check below shows that a failed
    // request leaves it alone and does not replace it with the error page.
    std::string error = error_of(app.invoke("download_file", {{"url", peer.url("/status/404")}, {"path", target.string()}}));
    EXPECT_TRUE(error.starts_with("HTTP status client error (404 Not Found) for url (")) << error;
    EXPECT_NE(error.find("Location:"), std::string::npos) << "the error text of the report";
    EXPECT_EQ(fs::file_size(target), 3000000u);

    // Other schemes are refused, so the command cannot be used to copy local files. The message
    // repeats the address as it was given.
    error = error_of(app.invoke("download_file", {{"url", "file:///etc/passwd"}, {"path", target.string()}}));
    EXPECT_TRUE(error.starts_with("Only http and https addresses can be downloaded: file:///etc/passwd")) << error;
    // A file that is to be made executable has to come with `checksumsUrl`; without one the
    // command refuses, although the address itself is fine.
    error = error_of(app.invoke("download_file", {{"url", peer.url("/bytes?size=5")}, {"path", target.string()}, {"executable", true}}));
    EXPECT_TRUE(error.starts_with("An executable download needs a checksum list")) << error;
    error = error_of(app.invoke("download_file", {{"url", peer.url("/bytes?size=5")}}));
    EXPECT_NE(error.find("path"), std::string::npos) << error;
}

TEST(DownloadCommands, AbortDownloadCancelsAWaitingDownload) {
    FilesPeer peer;
    ServedApp app;
    TempDir dir;
    fs::path target = dir.path / "model.gguf";
    // The call blocks until the program answers, so it runs on its own thread and leaves this one
    // free to send the abort. The future is declared last and is therefore destroyed first, and
    // its destructor waits for the thread, so the captured locals outlive it.
    auto answer = std::async(std::launch::async, [&] {
        return app.invoke("download_file", {{"url", peer.url("/bytes?size=10&hold_headers=1")}, {"path", target.string()}});
    });
    // The peer holds its answer back until the test lets it go: only the abort ends the download.
    ASSERT_TRUE(eventually([&] { return peer.requests("/bytes") >= 1; }));
    app.emit("abort_download", nullptr);
    ASSERT_EQ(answer.wait_for(kHangGuard), std::future_status::ready) << "the abort did not end the download";
    peer.release_held();
    std::string error = error_of(answer.get());
    EXPECT_TRUE(error.starts_with("Download cancelled")) << error;
    EXPECT_FALSE(fs::exists(target));
    EXPECT_FALSE(fs::exists(target.string() + ".part"));
}

TEST(DownloadCommands, LatestYtdlpVersionFromTheReleaseApi) {
    FilesPeer peer;
    // The variable points the release lookup at the local peer, so the test needs no outside
    // network.
    ServedApp app({}, {{"LEXORA_RELEASES_API", peer.base()}});
    peer.set_release(200, R"({"tag_name":"2025.10.22"})");
    EXPECT_EQ(app.invoke("get_latest_ytdlp_version"), (json{{"ok", true}, {"value", "2025.10.22"}}));
    EXPECT_EQ(peer.stats()["release_user_agent"], "zuvo-app");
    // The peer's answer is changed between calls to the same program, and each result follows it,
    // so the version is not remembered from the first success. A successful status without
    // `tag_name` is still an error.
    peer.set_release(200, R"({"tag":"x"})");
    EXPECT_TRUE(error_of(app.invoke("get_latest_ytdlp_version")).starts_with("missing tag_name in latest release response"));
    peer.set_release(403, "{}");
    EXPECT_TRUE(error_of(app.invoke("get_latest_ytdlp_version")).starts_with("HTTP status client error (403 Forbidden)"));
}

// The user interface's installation: the release asset is checked against the release's SHA-256
// list, made executable, and then extracts the audio of a locally served file.
TEST(DownloadCommands, InstalledYtdlpExtractsAudioOfAServedFile) {
    TempDir served;
    // The real tool is copied under the name of the release asset. The test overwrites this copy
    // later, and the system's own file must stay as it is.
    fs::copy_file("/usr/bin/yt-dlp", served.path / "yt-dlp_linux");
    // The list has one line per asset: the sum, two spaces and the file name. The first line
    // belongs to another asset, so the program has to pick the sum by name and not take the first
    // one.
    write_file(served.path / "SHA2-256SUMS", std::string(64, '0') + "  yt-dlp.exe\n" + sha256_of(served.path / "yt-dlp_linux") +
                                                 "  yt-dlp_linux\n");
    // The source is a three-second mono tone in a WAV file. The AAC found later must therefore
    // come from a conversion and not from a plain copy.
    auto made = run_process({"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                             "sine=frequency=440:duration=3", "-ac", "1", "-ar", "16000", (served.path / "tone.wav").string()});
    ASSERT_EQ(made.status, 0) << made.err;
    FilesPeer peer(served.path);
    ServedApp app;
    fs::path tool = ytdlp_install_path(app);
    json installed = app.invoke("download_file", {{"url", peer.url("/files/yt-dlp_linux")},
                                                  {"path", tool.string()},
                                                  {"checksumsUrl", peer.url("/files/SHA2-256SUMS")},
                                                  {"executable", true}});
    ASSERT_EQ(installed, (json{{"ok", true}, {"value", nullptr}}));
    struct stat st {};
    ASSERT_EQ(::stat(tool.c_str(), &st), 0);
    // The mask removes the file type bits and leaves the permissions. The test sets none itself,
    // so 0755 has to come from the `executable` option.
    EXPECT_EQ(st.st_mode & 0777, 0755u);

    // The event stream is opened and checked before the extraction starts, or early progress could
    // be missed.
    auto events = app.events("main");
    ASSERT_TRUE(events->connected());
    TempDir out_dir;
    // The space in the name checks that the output path reaches the tool as one argument.
    fs::path out = out_dir.path / "link audio.m4a";
    json answer = app.invoke("download_audio", {{"url", peer.url("/files/tone.wav")}, {"outPath", out.string()}});
    ASSERT_EQ(answer, (json{{"ok", true}, {"value", nullptr}})) << app.log_text();
    ASSERT_TRUE(fs::exists(out));
    auto probe = run_process({"ffprobe", "-v", "error", "-show_entries", "stream=codec_type,codec_name", "-of", "csv=p=0",
                              out.string()});
    // One line with the codec name and type means exactly one stream, so the file holds AAC audio
    // and no picture.
    EXPECT_EQ(probe.out, "aac,audio\n") << probe.err;
    auto progress = events->next("ytdlp-progress");
    ASSERT_TRUE(progress.has_value());
    EXPECT_TRUE(progress->is_number());

    // A tampered asset is refused and the installed tool stays.
    write_file(served.path / "yt-dlp_linux", "#!/bin/sh\necho tampered\n");
    std::string error = error_of(app.invoke("download_file", {{"url", peer.url("/files/yt-dlp_linux")},
                                                              {"path", tool.string()},
                                                              {"checksumsUrl", peer.url("/files/SHA2-256SUMS")},
                                                              {"executable", true}}));
    EXPECT_NE(error.find("does not match its published SHA-256 checksum"), std::string::npos) << error;
    // The comparison uses the system's file because the served copy now holds the altered script.
    EXPECT_EQ(read_file(tool), read_file("/usr/bin/yt-dlp"));
}

TEST(DownloadCommands, UrlThatLooksLikeAnOptionStaysAUrl) {
    ServedApp app;
    fs::path tool = ytdlp_install_path(app);
    fs::create_directories(tool.parent_path());
    // A link to the real tool is enough here, since this test is about its arguments and not about
    // the installation.
    fs::create_symlink("/usr/bin/yt-dlp", tool);
    TempDir dir;
    fs::path marker = dir.path / "marker";
    // yt-dlp has an `--exec` option that runs a command. If this text were read as an option and
    // not as an address, the command could create the marker file.
    std::string url = "--exec=touch " + marker.string();
    std::string error = error_of(app.invoke("download_audio", {{"url", url}, {"outPath", (dir.path / "o.m4a").string()}}));
    EXPECT_TRUE(error.starts_with("Failed to download audio: ")) << error;
    // The complaint about the URL shows that the tool ran and took the text as an address.
    EXPECT_NE(error.find("valid URL"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(marker));
}

TEST(DownloadCommands, DownloadAudioFailuresAndCancel) {
    ServedApp app;
    TempDir dir;
    // The ".invalid" domain is reserved and does not resolve, so the address leads nowhere. The
    // scripts installed below do not look at it.
    json args = {{"url", "https://example.invalid/watch"}, {"outPath", (dir.path / "o.m4a").string()}};
    // No tool has been installed yet, so this error is the system's own from trying to start it.
    std::string error = error_of(app.invoke("download_audio", args));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;

    install_fake_ytdlp(app, "echo 'ERROR: Unsupported URL' >&2\necho 'second line' >&2\nexit 1");
    error = error_of(app.invoke("download_audio", args));
    // Both lines of the tool's error output are kept, in order, after the fixed prefix.
    EXPECT_TRUE(error.starts_with("Failed to download audio: ERROR: Unsupported URL\nsecond line")) << error;

    // Killed while it waits for the test (which lets it go only afterwards), or it would fail.
    Gate gate;
    // The shell's printf turns `%%` into one percent sign, so the program reads a `progress_str`
    // of " 45.3%". The script then blocks on the gate and would exit with status 1 if it were let
    // go.
    install_fake_ytdlp(app,
                       "printf '{\"progress\": \"1\", \"total_bytes\": \"9\", \"progress_str\": \" 45.3%%\"}\\n'\n"
                       "echo 'killed before this matters' >&2\nread _ < '" + gate.path().string() + "'\nexit 1");
    auto events = app.events("main");
    ASSERT_TRUE(events->connected());
    auto answer = std::async(std::launch::async, [&] { return app.invoke("download_audio", args); });
    auto progress = events->next("ytdlp-progress");
    ASSERT_TRUE(progress.has_value());
    // The number is taken from `progress_str` with the space and percent sign removed. Dividing
    // `progress` by `total_bytes` would give about 11.1 instead.
    EXPECT_EQ(progress->dump(), "45.3");
    // The progress event has proved that the tool is running, so the cancel has a process to end.
    app.emit("ytdlp-cancel", nullptr);
    ASSERT_EQ(answer.wait_for(kHangGuard), std::future_status::ready) << "the cancel did not end the download";
    // A cancelled extraction answers as a success with null, and the script's error output is not
    // reported. This differs from `abort_download`, after which `download_file` answers with the
    // error "Download cancelled".
    EXPECT_EQ(answer.get(), (json{{"ok", true}, {"value", nullptr}}));
}
