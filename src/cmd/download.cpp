/*
 * Runs one download for the page and ties it to the app's events. The arguments become a request,
 * and the hooks listen for "abort_download" while the transfer runs and send "download_progress"
 * as a pair of downloaded and total. The hooks refer to local variables, so they must not be
 * called after the command returns.
 */
#include "src/cmd/download.hpp"

#include "src/download/file_download.hpp"
#include "src/errors.hpp"

namespace lexora::cmd {

json download_file(CommandContext& ctx) {
    auto url = ctx.arg("url", decode_string);
    auto path = ctx.arg("path", decode_string);
    auto checksums_url = ctx.optional_arg("checksumsUrl", decode_string);
    bool executable = ctx.optional_arg("executable", decode_bool).value_or(false);
    if (executable && !checksums_url)
        throw Error("An executable download needs a checksum list to be verified against (checksumsUrl)");

    download::DownloadRequest request{url, path, std::nullopt};
    if (checksums_url) request.checksum = download::ChecksumCheck{*checksums_url, download::url_file_name(url), executable};

    shell::App& app = ctx.app;
    download::DownloadHooks hooks;
    std::optional<shell::ListenerId> listener;
    auto cancel = hooks.cancel;
    hooks.on_transfer_start = [&] {
        listener = app.listen("abort_download", [cancel](const json&) { cancel->cancel(); });
    };
    hooks.on_transfer_end = [&] {
        if (listener) app.unlisten(*listener);
        // Emptied so that the catch block below cannot remove the same listener twice.
        listener.reset();
    };
    hooks.on_progress = [&app](std::uint64_t downloaded, std::uint64_t total) {
        // Progress is optional: without a main window it is dropped, and a failed emit is logged
        // rather than thrown into the transfer.
        if (!app.windows().get("main")) return;
        try {
            app.emit("download_progress", json::array({downloaded, total}));
        } catch (const std::exception& e) {
            log_error(Error("failed to emit").caused_by(e.what()));
        }
    };
    try {
        download::download_file(request, hooks);
    } catch (...) {
        if (listener) app.unlisten(*listener);
        throw;
    }
    return nullptr;
}

}  // namespace lexora::cmd
