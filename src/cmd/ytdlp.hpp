#pragma once
// The yt-dlp commands: audio extraction of web media and the look-up of the latest release.
#include "src/dispatch.hpp"

namespace lexora::cmd {

json download_audio(CommandContext& ctx);            // "url", "outPath" -> null
json get_latest_ytdlp_version(CommandContext& ctx);  // -> the release tag

}  // namespace lexora::cmd
