#pragma once
// Application and diagnostic commands.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "src/dispatch.hpp"

namespace lexora::cmd {

json get_commit_hash(CommandContext& ctx);
json get_logs_folder(CommandContext& ctx);
json get_logs(CommandContext& ctx);
json get_argv(CommandContext& ctx);
json get_cargo_features(CommandContext& ctx);
json is_online(CommandContext& ctx);
json is_crashed_recently(CommandContext& ctx);
json rename_crash_file(CommandContext& ctx);
json show_temp_path(CommandContext& ctx);
json show_log_path(CommandContext& ctx);
json get_ffmpeg_path(CommandContext& ctx);
json track_analytics_event(CommandContext& ctx);

}  // namespace lexora::cmd

namespace lexora {

inline constexpr std::chrono::milliseconds kOnlineDefaultTimeout{2000};

// The probe addresses of the online check ("a.b.c.d:port", comma separated) from the deployment
// setting LEXORA_ONLINE_PROBES; entries that are not IPv4 "address:port" are dropped (logged).
std::vector<std::string> online_probe_addresses();
// Connects to every address at once, each with the full time-out, and waits for all of them;
// true when at least one connection was established. A zero time-out connects to nothing.
bool any_connects(const std::vector<std::string>& addresses, std::chrono::milliseconds timeout);

}  // namespace lexora
