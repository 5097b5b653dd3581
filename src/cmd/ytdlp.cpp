/*
 * Downloads the audio of a web address with yt-dlp and looks up the latest release tag.
 * download_audio builds the command line, ties the "ytdlp-cancel" event to a flag and blocks in
 * run_ytdlp, which gets that flag and a progress callback.
 */
#include "src/cmd/ytdlp.hpp"

#include <atomic>
#include <memory>

#include "src/deployment.hpp"
#include "src/download/ytdlp.hpp"
#include "src/errors.hpp"
#include "src/logging.hpp"
#include "src/tools.hpp"

namespace lexora::cmd {

namespace {
constexpr const char* kTarget = "lexora::cmd::ytdlp";
}

json download_audio(CommandContext& ctx) {
    auto url = ctx.arg("url", decode_string);
    auto out_path = ctx.arg("outPath", decode_string);
    LOG_DEBUG(kTarget, "download audio {}", url);
    shell::App& app = ctx.app;
    const auto& local_data = app.paths().local_data;
    if (local_data.empty()) throw Error("Can't get data directory").caused_by("the local data folder is not known");
    auto executable = download::ytdlp_executable(local_data);
    LOG_DEBUG(kTarget, "path is {}", executable.string());
    auto argv = download::ytdlp_argv(executable, url, out_path, get_ffmpeg_path_text());

    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto listener = app.once("ytdlp-cancel", [cancel](const json&) { cancel->store(true); });
    // Removes the listener on every way out, including a throw from run_ytdlp.
    struct Unlisten {
        shell::App& app;
        shell::ListenerId id;
        ~Unlisten() { app.unlisten(id); }
    } unlisten{app, listener};

    download::AudioRun run;
    // A raw pointer suffices: the local shared_ptr outlives the run.
    run.cancel = cancel.get();
    run.on_progress = [&app](float percent) {
        // A progress event that cannot be sent is logged here, so the exception does not travel
        // into run_ytdlp and end the download.
        try {
            app.emit("ytdlp-progress", download::progress_payload(percent));
        } catch (const std::exception& e) {
            log_error(Error("failed to emit").caused_by(e.what()));
        }
    };
    download::run_ytdlp(argv, run);
    return nullptr;
}

json get_latest_ytdlp_version(CommandContext&) {
    return download::latest_ytdlp_tag(require_deployment_setting("LEXORA_RELEASES_API"));
}

}  // namespace lexora::cmd
