#include "src/audio/recording_state.hpp"

#include <chrono>
#include <map>
#include <memory>
#include <mutex>

#include "shell/app.hpp"
#include "src/errors.hpp"

namespace lexora::audio {

namespace {

struct RecordingRegistry {
    std::mutex mutex;
    bool starting = false;  // a start holds the place while it opens its devices
    std::uint64_t next_id = 1;
    std::map<std::uint64_t, RecordingInfo> recordings;  // by number: the oldest first
};

// The application's registry (created on first use, kept as a managed state).
RecordingRegistry& registry(shell::App& app) {
    static std::mutex create_mutex;
    std::lock_guard lock(create_mutex);
    auto state = app.try_state<RecordingRegistry>();
    if (!state) {
        state = std::make_shared<RecordingRegistry>();
        app.manage(state);
    }
    return *state;
}

bool one_records(const RecordingRegistry& r) {
    for (const auto& [id, info] : r.recordings)
        if (info.phase == RecordingPhase::Recording) return true;
    return false;
}

std::int64_t now_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

void reserve_recording_start(shell::App& app) {
    RecordingRegistry& r = registry(app);
    std::lock_guard lock(r.mutex);
    if (r.starting || one_records(r)) throw FixedFailure(kAlreadyRecordingMessage);
    r.starting = true;
}

void release_recording_start(shell::App& app) {
    RecordingRegistry& r = registry(app);
    std::lock_guard lock(r.mutex);
    r.starting = false;
}

std::uint64_t note_recording_started(shell::App& app, const std::vector<AudioDevice>& devices,
                                     const std::optional<std::string>& recording_name) {
    RecordingRegistry& r = registry(app);
    std::lock_guard lock(r.mutex);
    r.starting = false;
    std::uint64_t id = r.next_id++;
    r.recordings[id] = RecordingInfo{RecordingPhase::Recording, now_ms(), devices, recording_name};
    return id;
}

void note_recording_finishing(shell::App& app, std::uint64_t id) {
    RecordingRegistry& r = registry(app);
    std::lock_guard lock(r.mutex);
    auto it = r.recordings.find(id);
    if (it != r.recordings.end()) it->second.phase = RecordingPhase::Finishing;
}

void forget_recording(shell::App& app, std::uint64_t id) {
    RecordingRegistry& r = registry(app);
    std::lock_guard lock(r.mutex);
    r.recordings.erase(id);
}

std::optional<RecordingInfo> current_recording(shell::App& app) {
    RecordingRegistry& r = registry(app);
    std::lock_guard lock(r.mutex);
    for (const auto& [id, info] : r.recordings)
        if (info.phase == RecordingPhase::Recording) return info;
    if (r.recordings.empty()) return std::nullopt;
    return r.recordings.begin()->second;
}

shell::ordered_json recording_state_json(const std::optional<RecordingInfo>& info) {
    if (!info) return nullptr;
    shell::ordered_json devices = shell::ordered_json::array();
    for (const AudioDevice& d : info->devices) devices.push_back(audio_device_json(d));
    shell::ordered_json j;
    j["phase"] = info->phase == RecordingPhase::Recording ? "recording" : "finishing";
    j["startedAt"] = info->started_at_ms;
    j["devices"] = std::move(devices);
    j["recordingName"] = info->recording_name ? shell::ordered_json(*info->recording_name) : shell::ordered_json();
    return j;
}

}  // namespace lexora::audio
