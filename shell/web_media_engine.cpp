#include "shell/web_media_engine.hpp"

#include <cstdlib>
#include <cstring>

extern char** environ;

namespace shell {

namespace {

// The audio output: GStreamer's own PulseAudio element times a play that waited from when its
// stream was opened (the first sound comes as late as the media sat loaded) and at times stops
// for good after a seek. ALSA's element reaches the same sound server through ALSA's PulseAudio
// (or PipeWire) layer without either fault, and OpenAL's is next should ALSA's be missing. Both
// rank above every other output, so the engine's own pick among the rest is never made.
// The formats: GStreamer's MXF reader crashes the web process on ordinary files, and libav's
// reader, which would open MXF in its place, loads and plays it but never lands a seek; so MXF is
// never opened there and the page says the format cannot be played.
constexpr const char* kOurRanks = "alsasink:MAX,openalsink:65534,mxfdemux:NONE,avdemux_mxf:NONE";

// Set once by choose_web_media_engine, before any thread starts; read-only afterwards.
bool g_chosen = false;
std::optional<std::string> g_users_own;

}  // namespace

std::string web_media_feature_ranks(const std::optional<std::string>& users_own) {
    std::optional<std::string> own = users_own ? users_media_feature_ranks(*users_own) : std::nullopt;
    return own && !own->empty() ? std::string(kOurRanks) + "," + *own : std::string(kOurRanks);
}

std::optional<std::string> users_media_feature_ranks(const std::string& ours_and_users) {
    const std::string ours(kOurRanks);
    if (ours_and_users == ours) return std::nullopt;
    if (ours_and_users.rfind(ours + ",", 0) == 0) return ours_and_users.substr(ours.size() + 1);
    return ours_and_users;
}

void choose_web_media_engine() {
    const char* now = std::getenv(kMediaFeatureRanksVariable);
    g_users_own = now ? users_media_feature_ranks(now) : std::nullopt;
    ::setenv(kMediaFeatureRanksVariable, web_media_feature_ranks(g_users_own).c_str(), 1);
    g_chosen = true;
}

std::vector<EnvironmentChange> environment_restored_for_programs() {
    if (!g_chosen) return {};
    return {{kMediaFeatureRanksVariable, g_users_own}};
}

std::vector<std::string> environment_for_programs() {
    const std::vector<EnvironmentChange> changes = environment_restored_for_programs();
    std::vector<std::string> out;
    for (char** entry = environ; entry && *entry; ++entry) {
        bool changed = false;
        for (const EnvironmentChange& change : changes) {
            const std::size_t n = change.name.size();
            if (std::strncmp(*entry, change.name.c_str(), n) == 0 && (*entry)[n] == '=') changed = true;
        }
        if (!changed) out.emplace_back(*entry);
    }
    for (const EnvironmentChange& change : changes)
        if (change.value) out.push_back(change.name + "=" + *change.value);
    return out;
}

}  // namespace shell
