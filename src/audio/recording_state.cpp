/*
 * Keeps the states of the application's recordings in one registry behind one mutex. A start first
 * reserves its place, then either notes the recording as started or releases the place. The
 * recording then moves from `running` to `finished`, where pages take it, give it back or save it,
 * until it is forgotten. Each operation does its check and its change under a single lock, so
 * calls from several threads or pages cannot both win. Answers are copies; the session is handed
 * out once, to whoever stops the recording.
 */
#include "src/audio/recording_state.hpp"

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>

#include "shell/app.hpp"
#include "src/errors.hpp"
#include "src/tools.hpp"  // random_name

namespace lexora::audio {

namespace {

// A recording from its start until it is awaiting or forgotten. `order` comes from next_order,
// because the map sorts by id and not by age.
struct Running {
    std::uint64_t order = 0;  // the oldest first
    RecordingInfo info;
};

// A finished recording is offered, taken or saved. `taken` and `saved_to` exclude each other: only
// an offered one can be taken, and saving clears `taken`.
struct Finished {
    std::uint64_t order = 0;
    FinishedRecording recording;
    bool taken = false;
    // Once saved: the project's copy of its audio (the take that saved it stays in `recording`).
    std::optional<std::filesystem::path> saved_to = std::nullopt;
    // Its mix still needs disk room. This alone does not keep pages from taking it; held_for_room
    // does.
    bool waits_for_room = false;
    // Given back for want of room: not taken again until room is found (see FinishedRecording).
    bool held_for_room = false;
    bool offered() const { return !taken && !saved_to; }
};

// The fields are read and changed with `mutex` held; the helpers below that get the registry or
// its maps rely on their caller holding it.
struct RecordingRegistry {
    std::mutex mutex;
    bool starting = false;        // a start holds the place while it opens its devices
    bool stop_requested = false;  // a stop came while it did
    std::uint64_t next_order = 1;
    std::map<std::string, Running> running;  // recording or finishing, by id
    // Leaves with the stop, while the entry in `running` stays until the finishing is done.
    std::shared_ptr<RecordingSession> session;  // of the one that records
    std::string session_id;
    std::map<std::string, Finished> finished;  // awaiting, taken or saved, by id
    std::vector<FailedRecovery> failed_recoveries;
    std::size_t failures_told = 0;  // those before this index were told to a page
};

// The application's registry (created on first use, kept as a managed state).
RecordingRegistry& registry(shell::App& app) {
    // Without this lock two threads could each make a registry on first use, and one would lose
    // its entries.
    static std::mutex create_mutex;
    std::lock_guard lock(create_mutex);
    auto state = app.try_state<RecordingRegistry>();
    if (!state) {
        state = std::make_shared<RecordingRegistry>();
        app.manage(state);
    }
    return *state;
}

// Finishing recordings do not count, so a new one can start while earlier ones are still being
// mixed.
bool one_records(const RecordingRegistry& r) {
    return std::any_of(r.running.begin(), r.running.end(),
                       [](const auto& entry) { return entry.second.info.phase != RecordingPhase::Finishing; });
}

template <class Entry>
std::vector<const Entry*> oldest_first(const std::map<std::string, Entry>& entries) {
    // The pointers lead into the map: use them only under the lock and before an entry is erased.
    std::vector<const Entry*> out;
    for (const auto& [id, entry] : entries) out.push_back(&entry);
    std::sort(out.begin(), out.end(), [](const Entry* a, const Entry* b) { return a->order < b->order; });
    return out;
}

}  // namespace

std::int64_t wall_clock_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void reserve_recording_start(shell::App& app) {
    RecordingRegistry& r = registry(app);
    std::lock_guard lock(r.mutex);
    // `starting` covers the time before the recording has an entry in `running`; one_records
    // covers the time after.
    if (r.starting || one_records(r)) throw FixedFailure(kAlreadyRecordingMessage);
    r.starting = true;
    r.stop_requested = false;
}

// For a start that ends without a recording; a stop asked for meanwhile is dropped with it.
// note_recording_started clears both flags itself.
void release_recording_start(shell::App& app) {
    RecordingRegistry& r = registry(app);
    std::lock_guard lock(r.mutex);
    r.starting = false;
    r.stop_requested = false;
}

bool note_recording_started(shell::App& app, const std::string& id, std::shared_ptr<RecordingSession> session,
                            RecordingInfo info) {
    RecordingRegistry& r = registry(app);
    std::lock_guard lock(r.mutex);
    // Read before the flag is reset. When true, the recording enters as finishing and the registry
    // keeps no session, so a later stop finds nothing to take: the true answer leaves the stopping
    // to the caller.
    bool stop_now = r.stop_requested;
    r.starting = false;
    r.stop_requested = false;
    if (stop_now) info.phase = RecordingPhase::Finishing;
    r.running[id] = Running{r.next_order++, std::move(info)};
    if (!stop_now) {
        r.session = std::move(session);
        r.session_id = id;
    }
    return stop_now;
}

bool note_recording_running(shell::App& app, const std::string& id, std::int64_t started_at_ms) {
    RecordingRegistry& r = registry(app);
    std::lock_guard lock(r.mutex);
    auto it = r.running.find(id);
    // Only a starting recording may begin to record. If a stop came first the phase is already
    // Finishing, and overwriting it would show a stopped recording as running.
    if (it == r.running.end() || it->second.info.phase != RecordingPhase::Starting) return false;
    it->second.info.phase = RecordingPhase::Recording;
    it->second.info.started_at_ms = started_at_ms;
    return true;
}

std::optional<RecordingPhase> recording_phase(shell::App& app, const std::string& id) {
    RecordingRegistry& r = registry(app);
    std::lock_guard lock(r.mutex);
    auto it = r.running.find(id);
    if (it == r.running.end()) return std::nullopt;
    return it->second.info.phase;
}

std::optional<std::pair<std::string, std::shared_ptr<RecordingSession>>> take_recording_to_stop(shell::App& app) {
    RecordingRegistry& r = registry(app);
    std::lock_guard lock(r.mutex);
    if (!r.session) {
        // The devices are still being opened, so there is no session to hand out;
        // note_recording_started will find the request. With no start under way, the stop has no
        // effect.
        if (r.starting) r.stop_requested = true;
        return std::nullopt;
    }
    auto it = r.running.find(r.session_id);
    // Changed under the same lock that gives the session away, so the waits for first audio end
    // and a new start is allowed from here on.
    if (it != r.running.end()) it->second.info.phase = RecordingPhase::Finishing;
    // Moving the session out leaves none behind, so a second stop gets nothing and cannot stop the
    // recording twice.
    std::pair<std::string, std::shared_ptr<RecordingSession>> out{r.session_id, std::move(r.session)};
    r.session.reset();
    r.session_id.clear();
    return out;
}

bool note_recovered_finishing(shell::App& app, const std::string& id, RecordingInfo info) {
    RecordingRegistry& r = registry(app);
    std::lock_guard lock(r.mutex);
    auto it = r.finished.find(id);
    // A page holds this recording and may be making its project, so it must not go back to
    // finishing under it.
    if (it != r.finished.end() && it->second.taken) return false;
    // A saved one stays as saved: its take may still be asked about.
    if (it != r.finished.end() && it->second.offered()) r.finished.erase(it);
    info.phase = RecordingPhase::Finishing;
    info.recovered = true;
    r.running[id] = Running{r.next_order++, std::move(info)};
    return true;
}

void note_recording_awaiting(shell::App& app, FinishedRecording recording) {
    RecordingRegistry& r = registry(app);
    std::lock_guard lock(r.mutex);
    std::string id = recording.id;
    recording.held_for_room = false;  // the registry's own word, told with the awaiting ones
    r.running.erase(id);
    // Replaces an earlier entry of this id together with its saved_to and room flags. The new
    // order number places it behind those already waiting.
    r.finished[id] = Finished{r.next_order++, std::move(recording), false};
}

void forget_recording(shell::App& app, const std::string& id) {
    RecordingRegistry& r = registry(app);
    std::lock_guard lock(r.mutex);
    r.running.erase(id);
    r.finished.erase(id);
}

void note_failed_recovery(shell::App& app, FailedRecovery failure) {
    RecordingRegistry& r = registry(app);
    std::lock_guard lock(r.mutex);
    r.failed_recoveries.push_back(std::move(failure));
}

TakenRecordings take_finished_recordings(shell::App& app) {
    RecordingRegistry& r = registry(app);
    std::lock_guard lock(r.mutex);
    TakenRecordings out;
    for (const Finished* f : oldest_first(r.finished)) {
        if (!f->offered() || f->held_for_room) continue;
        // The sorted list is read-only, so the entry is looked up again. The map's key is the
        // recording's own id, so this does not insert anything.
        Finished& taken = r.finished[f->recording.id];
        taken.taken = true;
        // A fresh name for each take: a page whose take was given back cannot use its old name to
        // decide about the next one.
        taken.recording.take = random_name();
        out.recordings.push_back(taken.recording);
    }
    // With three failures of which two were told, only the third is copied. Each one thus reaches
    // a single page.
    out.failed_recoveries.assign(r.failed_recoveries.begin() + static_cast<std::ptrdiff_t>(r.failures_told),
                                 r.failed_recoveries.end());
    r.failures_told = r.failed_recoveries.size();
    return out;
}

TakeState take_state(shell::App& app, const std::string& id, const std::string& take) {
    RecordingRegistry& r = registry(app);
    std::lock_guard lock(r.mutex);
    auto it = r.finished.find(id);
    if (it == r.finished.end()) return {};
    const Finished& f = it->second;
    // Works after the save because note_recording_saved leaves the take's name in place.
    if (f.saved_to && f.recording.take == take) return {TakeOutcome::Saved, std::nullopt, *f.saved_to};
    // Hands the recording over again, so a page that lost the answer can carry on with its take.
    if (f.taken && f.recording.take == take) return {TakeOutcome::Undecided, f.recording, {}};
    // Not this take's: it gave the recording back (the only other way a take ends), or the take is
    // of an earlier run, whose recording is offered again.
    return {TakeOutcome::GivenBack, std::nullopt, {}};
}

void note_recording_saved(shell::App& app, const std::string& id, const std::filesystem::path& project_audio) {
    RecordingRegistry& r = registry(app);
    std::lock_guard lock(r.mutex);
    auto it = r.finished.find(id);
    if (it == r.finished.end()) return;
    // The entry is kept, not erased, so that take_state can still answer. With saved_to set it is
    // no longer offered.
    it->second.taken = false;
    it->second.saved_to = project_audio;
}

bool return_taken_recording(shell::App& app, const std::string& id, const std::string& take, bool for_room) {
    RecordingRegistry& r = registry(app);
    std::lock_guard lock(r.mutex);
    auto it = r.finished.find(id);
    // Only the take that holds the recording can give it back. Giving back twice answers false the
    // second time, as does a take that has saved it.
    if (it == r.finished.end() || !it->second.taken || it->second.recording.take != take) return false;
    it->second.taken = false;
    // With the name cleared, take_state answers GivenBack to the page that had it.
    it->second.recording.take.clear();
    // Under the same lock: no take comes between the give-back and the hold.
    if (for_room) {
        it->second.waits_for_room = true;
        it->second.held_for_room = true;
    }
    return true;
}

void note_waiting_for_room(shell::App& app, const std::string& id) {
    RecordingRegistry& r = registry(app);
    std::lock_guard lock(r.mutex);
    auto it = r.finished.find(id);
    if (it != r.finished.end() && !it->second.saved_to) it->second.waits_for_room = true;
}

std::vector<FinishedRecording> waiting_for_room(shell::App& app) {
    RecordingRegistry& r = registry(app);
    std::lock_guard lock(r.mutex);
    std::vector<FinishedRecording> out;
    // Includes recordings that a page has taken at the moment, not just the offered ones.
    for (const Finished* f : oldest_first(r.finished))
        if (f->waits_for_room && !f->saved_to) out.push_back(f->recording);
    return out;
}

// Lifts the hold as well, so a recording given back for want of room can be taken again.
void note_room_found(shell::App& app, const std::string& id) {
    RecordingRegistry& r = registry(app);
    std::lock_guard lock(r.mutex);
    auto it = r.finished.find(id);
    if (it == r.finished.end()) return;
    it->second.waits_for_room = false;
    it->second.held_for_room = false;
}

// Chooses the one recording to show: first the one starting or recording, then the oldest
// finishing one, then the oldest that waits for room; recovered ones are passed over in the last
// two. If A finishes while B records, B is shown, and after B's stop A, as the older.
std::optional<RecordingInfo> current_recording(shell::App& app) {
    RecordingRegistry& r = registry(app);
    std::lock_guard lock(r.mutex);
    std::optional<RecordingInfo> oldest_finishing;
    for (const Running* entry : oldest_first(r.running)) {
        if (entry->info.phase != RecordingPhase::Finishing) return entry->info;
        if (!entry->info.recovered && !oldest_finishing) oldest_finishing = entry->info;
    }
    if (oldest_finishing) return oldest_finishing;
    for (const Finished* f : oldest_first(r.finished)) {
        const FinishedRecording& waiting = f->recording;
        if (!f->waits_for_room || f->saved_to || waiting.recovered) continue;
        // Shown as finishing although it is in `finished`. There is no live storage or silence
        // watch any more; the folder lets recording_state_json report on the room instead.
        return RecordingInfo{RecordingPhase::Finishing, waiting.started_at_ms, waiting.devices, waiting.recording_name,
                             false, nullptr, nullptr, waiting.folder};
    }
    return std::nullopt;
}

std::vector<FinishedRecording> awaiting_recordings(shell::App& app) {
    RecordingRegistry& r = registry(app);
    std::lock_guard lock(r.mutex);
    std::vector<FinishedRecording> out;
    for (const Finished* f : oldest_first(r.finished)) {
        if (!f->offered()) continue;
        out.push_back(f->recording);
        // The stored copy always says false (see note_recording_awaiting), so the real flag is
        // filled in here. Held recordings are listed, though take_finished_recordings skips them.
        out.back().held_for_room = f->held_for_room;
    }
    return out;
}

shell::ordered_json recording_state_json(const std::optional<RecordingInfo>& info) {
    if (!info) return nullptr;
    shell::ordered_json devices = shell::ordered_json::array();
    for (const AudioDevice& d : info->devices) devices.push_back(audio_device_json(d));
    shell::ordered_json j;
    j["phase"] = info->phase == RecordingPhase::Starting    ? "starting"
                 : info->phase == RecordingPhase::Recording ? "recording"
                                                            : "finishing";
    j["startedAt"] = info->started_at_ms;
    j["devices"] = std::move(devices);
    j["recordingName"] = info->recording_name ? shell::ordered_json(*info->recording_name) : shell::ordered_json();
    // Live figures come first, then the wait for room, else null. The pointers in `info` are
    // shared with the recording, and this runs without the registry's lock.
    if (info->storage) j["storage"] = info->storage->report();
    else if (!info->waits_for_room_in.empty()) j["storage"] = waiting_for_room_json(info->waits_for_room_in);
    else j["storage"] = nullptr;
    shell::ordered_json silent = shell::ordered_json::array();
    // Without a silence watch the pages get an empty list, not null.
    if (info->silence)
        for (const std::string& name : info->silence->silent_now()) silent.push_back(name);
    j["silentDevices"] = std::move(silent);
    return j;
}

shell::ordered_json finished_recording_json(const FinishedRecording& f) {
    shell::ordered_json j;
    j["id"] = f.id;
    j["path"] = f.path.string();
    j["name"] = f.name.empty() ? f.path.filename().string() : f.name;
    j["warning"] = f.warning ? shell::ordered_json(*f.warning) : shell::ordered_json();
    j["startedAt"] = f.started_at_ms;
    j["recordingName"] = f.recording_name ? shell::ordered_json(*f.recording_name) : shell::ordered_json();
    j["recovered"] = f.recovered;
    j["heldForRoom"] = f.held_for_room;
    // Only a recording handed to a page has a take; otherwise the key is left out.
    if (!f.take.empty()) j["take"] = f.take;
    return j;
}

shell::ordered_json take_state_json(const TakeState& state) {
    // Indexed by TakeOutcome's value, so the names must stay in the order of its enumerators.
    static const char* const names[] = {"undecided", "saved", "givenBack", "unknown"};
    shell::ordered_json j;
    j["state"] = names[static_cast<int>(state.outcome)];
    j["audioPath"] = state.outcome == TakeOutcome::Saved ? shell::ordered_json(state.project_audio.string()) : shell::ordered_json();
    return j;
}

shell::ordered_json failed_recovery_json(const FailedRecovery& failure) {
    shell::ordered_json j;
    j["folder"] = failure.folder.string();
    j["reason"] = failure.reason;
    return j;
}

}  // namespace lexora::audio
