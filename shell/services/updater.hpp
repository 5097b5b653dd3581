#pragma once
// The updater (service "updater"). Settings: the manifest's update feed address and minisign
// public key (LEXORA_UPDATE_URL, LEXORA_UPDATE_PUBKEY); nothing is built in, and a missing one
// fails the call with a clear error naming it.
//
// Feed: a JSON release manifest ("latest.json"):
//   {"version": "1.2.0", "notes": "...", "pub_date": "2026-01-31T12:00:00Z",
//    "platforms": {"linux-x86_64": {"url": "https://.../lexora", "signature": "..."}}}
// (or "url"/"signature" at the top level). "signature" holds the minisign signature file (its
// text or the Base64 of it); without it the file at url + ".sig" is fetched. Addresses from the
// feed must be https, or http to a loopback host.
//
//   check → null (the running version is current) | {rid, available: true, currentVersion,
//           version, date, body, rawJson}
//   download {rid, onEvent?} → null: downloads the package and verifies its signature before it
//           is kept; a bad signature is refused ("... signature ...") and nothing is kept.
//   install {rid} → null: replaces the running executable atomically (a file written beside it,
//           flushed to disk, renamed over it); the new version runs from the next start.
//   download_and_install {rid, onEvent?} → null
// Download events go to the calling window as "updater://download-event" with the payload
// {"handler": onEvent, "event": "Started", "data": {"contentLength": N | null}}, then
// {"event": "Progress", "data": {"chunkLength": N}} (the chunks add up to the body's length),
// then {"event": "Finished"}.
#include <filesystem>
#include <string>

#include "shell/app.hpp"

namespace shell::services {

inline constexpr const char* kUpdaterEvent = "updater://download-event";

// Where install writes; by default the running executable. Tests manage one of their own.
struct UpdaterSettings {
    std::filesystem::path install_target;
};

void register_updater_service(App& app);

// Semantic versions ("1.2.3", "v1.2.3-beta.1"): negative, zero or positive like strcmp; throws
// std::invalid_argument for text that is no version.
int compare_versions(const std::string& a, const std::string& b);

}  // namespace shell::services
