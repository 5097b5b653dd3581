#include "src/audio/recording_home.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "shell/app.hpp"
#include "shell/store.hpp"  // sync_file_contents
#include "src/audio/finish.hpp"
#include "src/audio/held_records.hpp"
#include "src/audio/recording_journal.hpp"
#include "src/audio/recording_start.hpp"
#include "src/cleaner.hpp"
#include "src/errors.hpp"
#include "src/logging.hpp"
#include "src/meeting_prompt/state.hpp"
#include "src/tools.hpp"

namespace lexora::audio {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "lexora::cmd::audio";

// Marks the application whose "stop_record" listener is in place.
struct StopListener {};

void let_go_or_log(shell::App& app, const fs::path& folder, const std::string& id) {
    try {
        let_go_record(app, folder, id);
    } catch (const Error& e) {
        log_error(e);
    }
}

// A recording's record while the recording is made: its first audio and its finishing both
// rewrite it, never in the wrong order (a later record is never overwritten by an earlier one).
struct LiveRecord {
    std::mutex mutex;
    RecordingJournal journal;
    fs::path folder;
    bool finished = false;  // the finishing step has taken it over
};

void watch_pending_mix(shell::App& app, const fs::path& folder, const std::string& id);
void wait_for_room_if_short(shell::App& app, const fs::path& folder, const std::string& id);

// What the finishing step calls with the finished file: the recording now awaits its project,
// in memory and in its record on disk (the file itself flushed first). False when the disk
// refused the record: the page can still take the recording in this run, its record is held in
// memory (and written once the disk takes it), and the record on disk still names the captures it
// came from, which stay.
std::function<bool(const FinishedFile&)> keep_as_awaiting(shell::App& app, std::shared_ptr<LiveRecord> live, bool recovered) {
    shell::App* app_ptr = &app;
    return [app_ptr, live = std::move(live), recovered](const FinishedFile& finished) {
        RecordingJournal awaiting;
        {
            std::lock_guard lock(live->mutex);
            live->finished = true;
            awaiting = live->journal;
        }
        const fs::path& file = finished.file;
        awaiting.state = JournalState::Awaiting;
        awaiting.file = file.filename().string();
        awaiting.name = finished.name;
        awaiting.warning = finished.warning;
        awaiting.mix_pending = finished.mix_pending;
        awaiting.project_audio.clear();
        if (finished.capture_starts.size() == awaiting.captures.size()) awaiting.capture_starts = finished.capture_starts;
        // Held in memory even when the disk refuses it: what the page's save decides comes from here.
        // A file that cannot be flushed is not recorded at all: the record still says "recording".
        bool durable = false;
        if (int err = shell::sync_file_contents(file))
            log_error(Error("cannot flush " + file.string()).caused_by(std::strerror(err)));
        else
            durable = keep_record(*app_ptr, live->folder, awaiting);
        note_recording_awaiting(*app_ptr, FinishedRecording{awaiting.id, live->folder, file, finished.name, finished.warning,
                                                            awaiting.started_at_ms, awaiting.devices,
                                                            awaiting.recording_name, recovered});
        if (finished.mix_pending) watch_pending_mix(*app_ptr, live->folder, awaiting.id);
        wait_for_room_if_short(*app_ptr, live->folder, awaiting.id);
        return durable;
    };
}

// What the finishing step of a recording needs besides its captures: where to tell the pages,
// its name, its folder, and how to keep the finished file as awaiting its project.
void prepare_to_finish(shell::App& app, RecordingSession& session, std::shared_ptr<LiveRecord> live, bool recovered) {
    shell::App* app_ptr = &app;
    session.emit = [app_ptr](const std::string& event, const shell::json& payload) { app_ptr->emit(event, payload); };
    session.recording_name = live->journal.recording_name;
    session.work_dir = live->folder;
    session.keep_finished = keep_as_awaiting(app, std::move(live), recovered);
}

std::shared_ptr<LiveRecord> live_record(const fs::path& folder, const RecordingJournal& journal) {
    auto live = std::make_shared<LiveRecord>();
    live->journal = journal;
    live->folder = folder;
    return live;
}

// Finishes recordings one after another. When the finishing step keeps nothing (nothing was
// captured, or a mix made again failed: why, then), `nothing_kept` says what becomes of the recording.
using NothingKept = std::function<void(const std::optional<std::string>& mix_failure)>;
void finish_in_turn(std::shared_ptr<RecordingSession> session, const NothingKept& nothing_kept) {
    static std::mutex turn;
    std::lock_guard lock(turn);
    bool kept = false;
    auto keep = std::move(session->keep_finished);
    session->keep_finished = [&kept, &keep](const FinishedFile& finished) {
        kept = true;
        return keep(finished);
    };
    try {
        finish_recording(*session, shell::json());
    } catch (const std::exception& e) {
        LOG_ERROR(kTarget, "finishing the recording failed: {}", e.what());
    }
    std::optional<std::string> mix_failure = session->mix_failure;
    session.reset();  // streams, writers and lists go with it
    if (!kept) nothing_kept(mix_failure);
}

// A recording of this run that ended without a file (nothing was captured) is forgotten with its record.
void finish_new_recording(shell::App& app, std::shared_ptr<RecordingSession> session, const std::string& id) {
    fs::path folder = session->work_dir.value_or(fs::path());
    finish_in_turn(std::move(session), [&](const std::optional<std::string>&) {
        let_go_or_log(app, folder, id);
        forget_recording(app, id);
    });
}

void on_stop_record(shell::App& app) {
    auto stopped = take_recording_to_stop(app);
    if (!stopped) return;
    stopped->second->stopped->store(true, std::memory_order_release);  // nothing after Stop is kept
    // The finishing step runs ffmpeg and waits: never on the emitting thread.
    app.spawn([&app, id = stopped->first, session = stopped->second]() mutable {
        finish_new_recording(app, std::move(session), id);
    });
}

// One listener for the application's life: a stop may come while a start still opens its
// devices, before that recording could have a listener of its own.
void ensure_stop_listener(shell::App& app) {
    static std::mutex install_mutex;
    std::lock_guard lock(install_mutex);
    if (app.try_state<StopListener>()) return;
    app.manage(std::make_shared<StopListener>());
    shell::App* app_ptr = &app;
    app.listen("stop_record", [app_ptr](const shell::json&) { on_stop_record(*app_ptr); });
}

// ---- recovery ----

bool is_real_folder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(p, ec));
}

std::time_t modified_at(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mtime : std::time(nullptr);
}

// Whether a file is there. A file that cannot be looked at (an I/O error, a permission) is not
// a missing file: that throws Error.
bool file_is_there(const fs::path& p) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) == 0) return true;
    if (errno == ENOENT) return false;
    throw Error("cannot read " + p.string()).caused_by(std::strerror(errno));
}

void await_again(shell::App& app, const fs::path& folder, const RecordingJournal& journal) {
    fs::path file = folder / journal.file;
    LOG_INFO(kTarget, "The recording {} awaits its project", file.string());
    note_recording_awaiting(app, FinishedRecording{journal.id, folder, file, journal.name, journal.warning,
                                                   journal.started_at_ms, journal.devices, journal.recording_name, true});
    wait_for_room_if_short(app, folder, journal.id);
}

bool is_capture_of(const RecordingJournal& journal, const std::string& name) {
    return std::find(journal.captures.begin(), journal.captures.end(), name) != journal.captures.end();
}

// The recording's own files in its folder once its project holds its audio: its finished file
// and the captures it came from, then its record. The captures of a recording whose mix is still
// to be made stay, with the record, until the mix is made. Throws Error naming what stays; its
// record then stays too, and the next start tries again.
void remove_saved_recording(shell::App& app, const fs::path& folder, const RecordingJournal& journal) {
    std::vector<std::string> names;
    if (!journal.mix_pending) names = journal.captures;
    if (!journal.file.empty() && !(journal.mix_pending && is_capture_of(journal, journal.file))) names.push_back(journal.file);
    std::string failures;
    for (const std::string& name : names) {
        std::error_code ec;
        if (!fs::remove(folder / name, ec) && ec) failures += (failures.empty() ? "" : "; ") + name + ": " + ec.message();
    }
    shell::sync_folder_of(journal_path(folder, journal.id));
    if (!failures.empty()) throw Error("cannot remove the recording's files in " + folder.string()).caused_by(failures);
    if (!journal.mix_pending) let_go_record(app, folder, journal.id);
}

void recover_cut_short(shell::App& app, const fs::path& folder, RecordingJournal journal);
void remake_mix(shell::App& app, const fs::path& folder, RecordingJournal journal, bool watch_if_unmixed = true,
                const std::optional<FinishedRecording>& offered = std::nullopt);
std::string reason_in_folder(std::string text, const fs::path& folder);

// A finished recording no page made a project of. Its file is offered again; when the file is
// gone, the captures it came from (if any are left) are finished again. One whose captures could
// not be mixed is mixed first, and offered as it was when that fails again.
void recover_awaiting(shell::App& app, const fs::path& folder, const RecordingJournal& journal) {
    if (file_is_there(folder / journal.file)) {
        if (journal.mix_pending) return remake_mix(app, folder, journal);
        return await_again(app, folder, journal);
    }
    for (const std::string& capture : journal.captures)
        if (file_is_there(folder / capture)) return recover_cut_short(app, folder, journal);
    throw Error("its finished file " + journal.file + " is missing, and none of its captures is left");
}

// A recording whose project was made and checked: what is left of its own files goes, then its
// record. Should the project's copy be gone again, the recording's file (when still there) is
// offered again; without either, nothing of it is left to keep. One whose captures could not be
// mixed is mixed now, and offered again mixed.
void recover_saved(shell::App& app, const fs::path& folder, RecordingJournal journal) {
    if (journal.mix_pending) {
        // The project holds part of its audio; the captures hold all of it.
        if (!is_capture_of(journal, journal.file) && file_is_there(folder / journal.file) && file_is_there(journal.project_audio))
            remove_saved_recording(app, folder, journal);
        return remake_mix(app, folder, journal);
    }
    if (file_is_there(journal.project_audio)) {
        LOG_INFO(kTarget, "The recording {} is in a project at {}", journal.file, journal.project_audio);
        remove_saved_recording(app, folder, journal);
        return;
    }
    if (file_is_there(folder / journal.file)) {
        journal.state = JournalState::Awaiting;
        journal.project_audio.clear();
        keep_record(app, folder, journal);
        return await_again(app, folder, journal);
    }
    LOG_INFO(kTarget, "The project of the recording {} is gone, and so is the recording; its record goes", journal.file);
    let_go_record(app, folder, journal.id);
}

// A recording's captures as an earlier run left them, their headers mended from their length.
struct CapturesOnDisk {
    std::vector<CaptureFile> captures;  // those holding audio, with where each starts
    std::vector<std::string> used;      // their names
    std::vector<fs::path> empty;        // captures without audio
    std::vector<std::string> problems;  // why each of the others cannot be used
    std::time_t last_written = 0;       // when the recording ended
};

CapturesOnDisk read_captures(const fs::path& folder, const RecordingJournal& journal) {
    CapturesOnDisk found;
    for (std::size_t i = 0; i < journal.captures.size(); ++i) {
        const std::string& name = journal.captures[i];
        fs::path capture = folder / name;
        try {
            if (!file_is_there(capture)) continue;  // its device never opened
            // When the capture was last written is when the recording ended (mending writes it).
            found.last_written = std::max(found.last_written, modified_at(capture));
            std::uintmax_t size = fs::file_size(capture);
            try {
                MendedCapture mended = mend_wav_sizes(capture);
                if (mended.data_bytes == 0) {
                    found.empty.push_back(capture);
                } else {
                    double starts_at = i < journal.capture_starts.size() ? journal.capture_starts[i] : 0;
                    found.captures.push_back({capture, mended.data_bytes / mended.format.bytes_per_sample(),
                                              mended.oversized, mended.seconds(), starts_at});
                    found.used.push_back(name);
                }
            } catch (const Error&) {
                // A header never written out holds no audio.
                if (size >= 68) throw;
                found.empty.push_back(capture);
            }
        } catch (const std::exception& e) {
            found.problems.push_back(e.what());
        }
    }
    return found;
}

// The record names only the captures the recording is finished from, with where each starts.
void keep_only(RecordingJournal& journal, const CapturesOnDisk& found) {
    journal.captures = found.used;
    journal.capture_starts.clear();
    for (const CaptureFile& c : found.captures) journal.capture_starts.push_back(c.starts_at);
}

std::string unusable_captures(const CapturesOnDisk& found, const fs::path& folder) {
    if (found.problems.empty()) return "";
    std::string text = "these captures could not be used and stay in " + folder.string() + ": ";
    for (std::size_t i = 0; i < found.problems.size(); ++i) text += (i ? "; " : "") + reason_in_folder(found.problems[i], folder);
    return text;
}

// A recording that was still recording (or whose finished file is gone): its captures' headers
// are mended from their length and it is finished in the background. A capture that cannot be
// used stays where it is and is named in the warning; the others are finished without it.
void recover_cut_short(shell::App& app, const fs::path& folder, RecordingJournal journal) {
    CapturesOnDisk found = read_captures(folder, journal);
    std::string unused = unusable_captures(found, folder);
    if (found.captures.empty()) {
        if (!found.problems.empty()) throw Error(unused);
        LOG_INFO(kTarget, "A recording cut short in {} captured no audio; its record goes", folder.string());
        std::error_code ec;
        for (const fs::path& capture : found.empty) fs::remove(capture, ec);
        let_go_record(app, folder, journal.id);
        return;
    }
    // The others stay put.
    keep_only(journal, found);
    auto session = std::make_shared<RecordingSession>();
    session->captures = found.captures;
    prepare_to_finish(app, *session, live_record(folder, journal), true);
    session->stopped_at = found.last_written;
    if (!found.problems.empty()) {
        LOG_ERROR(kTarget, "Recovering a recording in {}: {}", folder.string(), unused);
        session->note = "Part of the recording could not be recovered: " + unused;
    }
    LOG_INFO(kTarget, "Recovering a recording cut short in {}", folder.string());
    note_recovered_finishing(app, journal.id,
                             RecordingInfo{RecordingPhase::Finishing, journal.started_at_ms, journal.devices,
                                           journal.recording_name, true, nullptr});
    app.spawn([&app, session, id = journal.id, folder]() mutable {
        finish_in_turn(std::move(session), [&](const std::optional<std::string>&) {
            note_failed_recovery(app, FailedRecovery{folder, "Its captures could not be finished"});
            forget_recording(app, id);
        });
    });
}

// What a recording whose captures could not be mixed becomes while they still cannot be: an
// awaiting one is offered again as it went on; for a saved one (its project holds part of the
// audio) the first page that takes recordings is told that its captures stay. Either way the
// mix is tried again when the disk has room, and at the next start.
void stays_unmixed(shell::App& app, const fs::path& folder, const RecordingJournal& journal, const std::string& reason,
                   bool watch) {
    LOG_ERROR(kTarget, "The captures of the recording {} in {} could not be mixed: {}", journal.id, folder.string(), reason);
    if (journal.state == JournalState::Awaiting) {
        await_again(app, folder, journal);
    } else {
        note_failed_recovery(app, FailedRecovery{folder, "The mix of the recording " + journal.name +
                                                             " is still to be made, so its captures stay here: " +
                                                             reason_in_folder(reason, folder)});
    }
    if (watch) watch_pending_mix(app, folder, journal.id);
}

// Tells the pages that the recording awaits its project, as its finishing step does.
void announce_awaiting(shell::App& app, const FinishedRecording& recording) {
    try {
        app.emit("record_finish", record_finish_payload(recording.path, recording.name, recording.warning));
    } catch (const std::exception& e) {
        log_error(Error("failed to emit record_finish").caused_by(e.what()));
    }
}

// What a recording's warning said before its mix failed (the mix, once made, replaces that part).
std::optional<std::string> warning_before_mix_failure(const std::optional<std::string>& warning) {
    if (!warning) return std::nullopt;
    std::string text = warning->substr(0, warning->find("Audio merge failed"));
    while (!text.empty() && (text.back() == ' ' || text.back() == ';')) text.pop_back();
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
}

// A recording whose captures could not be mixed when it was finished: they are mixed now and
// replace what it went on as; once that is recorded, the captures go. When the mix fails again,
// everything stays as it was. `offered`: the recording awaits its project in this run, and is
// withdrawn while it is mixed (not at all while a page holds it); should the mix fail, it is
// offered again as it was.
void remake_mix(shell::App& app, const fs::path& folder, RecordingJournal journal, bool watch_if_unmixed,
                const std::optional<FinishedRecording>& offered) {
    CapturesOnDisk found = read_captures(folder, journal);
    if (!found.problems.empty() || found.captures.size() < 2) {
        std::string reason = found.problems.empty() ? "fewer than two of its captures hold audio" : unusable_captures(found, folder);
        if (!offered) return stays_unmixed(app, folder, journal, reason, watch_if_unmixed);
        LOG_ERROR(kTarget, "The captures of the recording {} in {} could not be mixed: {}", journal.id, folder.string(), reason);
        note_room_found(app, journal.id);
        return announce_awaiting(app, *offered);
    }
    RecordingJournal remade = journal;
    keep_only(remade, found);
    auto session = std::make_shared<RecordingSession>();
    session->captures = found.captures;
    prepare_to_finish(app, *session, live_record(folder, remade), offered ? offered->recovered : true);
    session->stopped_at = found.last_written;
    session->mix_only = true;
    if (!journal.file.empty()) session->superseded = folder / journal.file;  // unless it is a capture
    if (journal.state == JournalState::Saved)
        session->note = "The recording, now with all of its captures mixed; the project made of it before holds only part of its audio";
    else
        session->note = warning_before_mix_failure(journal.warning);
    // Made in the background, it is not shown as the recording that finishes.
    // Waiting for room, it stops waiting here: no longer offered, it finishes.
    if (!note_recovered_finishing(app, journal.id,
                                  RecordingInfo{RecordingPhase::Finishing, journal.started_at_ms, journal.devices,
                                                journal.recording_name, true, nullptr})) {
        if (offered) note_room_found(app, journal.id);
        return;  // a page took it meanwhile: it makes the project, and the mix follows it
    }
    LOG_INFO(kTarget, "Mixing the captures of the recording {} in {}", journal.id, folder.string());
    app.spawn([&app, session, folder, journal, watch_if_unmixed, offered]() mutable {
        finish_in_turn(std::move(session), [&](const std::optional<std::string>& mix_failure) {
            forget_recording(app, journal.id);
            if (!offered)
                return stays_unmixed(app, folder, journal, mix_failure.value_or("its captures could not be finished"),
                                     watch_if_unmixed);
            LOG_ERROR(kTarget, "The captures of the recording {} in {} could not be mixed: {}", journal.id,
                      folder.string(), mix_failure.value_or("its captures could not be finished"));
            FinishedRecording again = *offered;
            again.take.clear();
            note_recording_awaiting(app, again);
            announce_awaiting(app, again);
        });
    });
}

// Whether the folder's disk has `bytes` free and room for three more files: a mix, its conversion
// and a record's replacement, say (a disk that counts no files has no limit on them).
bool disk_has_room(const fs::path& folder, std::uintmax_t bytes) {
    struct statvfs disk {};
    if (::statvfs(folder.c_str(), &disk) != 0) return false;
    std::uintmax_t free = static_cast<std::uintmax_t>(disk.f_bavail) * disk.f_frsize;
    bool files_left = disk.f_files == 0 || disk.f_favail >= 3;
    return files_left && free >= bytes;
}

// Whether the folder's disk has room for the mix of the recording's captures and its conversion:
// neither needs more than the larger capture, and a quarter of it.
bool room_to_mix(const fs::path& folder, const RecordingJournal& journal) {
    std::uintmax_t largest = 0;
    for (const std::string& name : journal.captures) {
        std::error_code ec;
        std::uintmax_t size = fs::file_size(folder / name, ec);
        if (!ec) largest = std::max(largest, size);
    }
    return disk_has_room(folder, largest + largest / 4 + (1u << 20));
}

// Room for a recording's record and a few files beside it.
constexpr std::uintmax_t kRoomForFiles = 1u << 20;

// The room watch: one thread while recordings wait for room on their disks.
struct RoomWatch {
    std::mutex mutex;
    bool running = false;
};

// What becomes of a recording that waited for room, now that its disk may have some: once its
// record is on disk, it is mixed first when its mix is still to be made and fits, else offered to
// the pages again (its mix, when still to be made, follows its project). False while there is no room.
bool save_when_room(shell::App& app, const FinishedRecording& waiting) {
    std::optional<HeldRecord> held = held_record(app, waiting.id);
    if (held && !held->on_disk) return false;  // the disk still refuses its record
    bool mix_pending = held && held->journal.mix_pending;
    if (mix_pending && room_to_mix(waiting.folder, held->journal)) {
        // Still held back from the pages until its mix is under way (or cannot be made): a take in
        // between would make a project of only some of its audio.
        LOG_INFO(kTarget, "The disk has room again: the recording {} is mixed, then offered", waiting.id);
        remake_mix(app, waiting.folder, held->journal, false, waiting);
        return true;
    }
    if (!disk_has_room(waiting.folder, kRoomForFiles)) return false;
    note_room_found(app, waiting.id);
    LOG_INFO(kTarget, "The disk has room again: the recording {} is offered again", waiting.id);
    announce_awaiting(app, waiting);
    return true;
}

void watch_for_room(shell::App& app) {
    app.manage(std::make_shared<RoomWatch>());  // the first caller's stays
    std::shared_ptr<RoomWatch> watch = app.try_state<RoomWatch>();
    {
        std::lock_guard lock(watch->mutex);
        if (watch->running) return;
        watch->running = true;
    }
    app.spawn([&app, of_app = std::weak_ptr<RoomWatch>(watch)] {
        for (;;) {
            if (!app.rest(recording_timing().room_poll) || app.exiting()) return;  // the application goes
            std::shared_ptr<RoomWatch> watch = of_app.lock();
            if (!watch) return;
            std::vector<FinishedRecording> waiting;
            {
                // Under the watch's lock: a recording that starts waiting now finds the watch running or ended.
                std::lock_guard lock(watch->mutex);
                waiting = waiting_for_room(app);
                if (waiting.empty()) {
                    watch->running = false;
                    return;
                }
            }
            for (const FinishedRecording& recording : waiting)
                if (recording.take.empty()) save_when_room(app, recording);  // a page holding it decides first
        }
    });
}

// A recording that awaits its project while its folder's disk is short of room for it (its record
// refused, its mix not made, or a project the page could not make) waits for room, and is saved in
// this run once the disk has some.
bool short_of_room(shell::App& app, const fs::path& folder, const std::string& id) {
    struct statvfs disk {};
    if (::statvfs(folder.c_str(), &disk) != 0) return false;  // no folder to look at
    std::optional<HeldRecord> held = held_record(app, id);
    bool refused = held && (!held->on_disk || (held->journal.mix_pending && !room_to_mix(folder, held->journal)));
    return refused || !disk_has_room(folder, kRoomForFiles);
}

void wait_for_room_if_short(shell::App& app, const fs::path& folder, const std::string& id) {
    if (!short_of_room(app, folder, id)) return;
    note_waiting_for_room(app, id);
    watch_for_room(app);
}

// While the application runs, a recording whose captures could not be mixed is mixed once the
// page has made its project of what it went on as, as soon as the disk has room; a mix that fails
// even then waits for the next start.
void watch_pending_mix(shell::App& app, const fs::path& folder, const std::string& id) {
    app.spawn([&app, folder, id] {
        for (;;) {
            if (!app.rest(recording_timing().pending_mix_retry) || app.exiting()) return;  // the application goes
            std::optional<HeldRecord> held = held_record(app, id);
            if (!held || !held->journal.mix_pending) return;  // let go, or mixed
            const RecordingJournal& journal = held->journal;
            // Awaiting or taken: a page makes its project first.
            if (journal.state != JournalState::Saved || !room_to_mix(folder, journal)) continue;
            return remake_mix(app, folder, journal, false);
        }
    });
}

// A failure's text for a page that already names the folder: its files by name, as a sentence.
std::string reason_in_folder(std::string text, const fs::path& folder) {
    std::string prefix = folder.string() + "/";
    for (auto at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at)) text.erase(at, prefix.size());
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

void recover_from_record(shell::App& app, const fs::path& folder, const fs::path& record) {
    try {
        RecordingJournal journal = read_journal(record);
        hold_record_from_disk(app, folder, journal);
        switch (journal.state) {
            case JournalState::Recording: recover_cut_short(app, folder, journal); break;
            case JournalState::Awaiting: recover_awaiting(app, folder, journal); break;
            case JournalState::Saved: recover_saved(app, folder, journal); break;
        }
    } catch (const Error& e) {
        LOG_ERROR(kTarget, "A recording in {} could not be recovered: {}", folder.string(), chain_text(e));
        note_failed_recovery(app, FailedRecovery{folder, reason_in_folder(chain_text(e), folder)});
    } catch (const std::exception& e) {
        LOG_ERROR(kTarget, "A recording in {} could not be recovered: {}", folder.string(), e.what());
        note_failed_recovery(app, FailedRecovery{folder, reason_in_folder(e.what(), folder)});
    }
}

}  // namespace

void start_recording(shell::App& app, const std::vector<AudioDevice>& devices,
                     const std::optional<std::string>& recording_name) {
    ensure_stop_listener(app);
    reserve_recording_start(app);  // before anything is opened: one recording at a time
    RecordingJournal journal;
    fs::path folder;
    std::shared_ptr<RecordingSession> session;
    try {
        if (devices.empty()) throw Error("At least one audio device is required");
        folder = day_temp_dir();
        journal.id = random_name();
        journal.started_at_ms = wall_clock_ms();
        journal.devices = devices;
        journal.recording_name = recording_name;
        std::vector<fs::path> captures;
        for (std::size_t n = 0; n < devices.size(); ++n) {
            journal.captures.push_back(std::string(kCapturePrefix) + random_name() + ".wav");
            captures.push_back(folder / journal.captures.back());
        }
        // The record first: from the first sample on, the folder says what its files are.
        write_record_now(app, folder, journal);
        try {
            session = open_recording(app, devices, captures);
        } catch (...) {
            let_go_or_log(app, folder, journal.id);
            throw;
        }
    } catch (...) {
        release_recording_start(app);
        throw;
    }
    auto live = live_record(folder, journal);
    prepare_to_finish(app, *session, live, false);
    shell::App* app_ptr = &app;
    session->finished = [app_ptr] { end_active_recording(*app_ptr); };
    begin_active_recording(app);  // before any stop can end it
    // It starts once its streams play, and records once their first audio has arrived.
    RecordingInfo info{RecordingPhase::Starting, journal.started_at_ms, devices, recording_name, false, session->storage,
                       session->silence};
    if (note_recording_started(app, journal.id, session, std::move(info))) {
        session->stopped->store(true, std::memory_order_release);
        LOG_DEBUG(kTarget, "The recording was stopped while its devices opened");
        app.spawn([&app, session, id = journal.id]() mutable { finish_new_recording(app, std::move(session), id); });
        return;
    }
    // The start answers once the recording records: once its devices' first audio has arrived.
    auto record = [app_ptr, live](const FirstAudio& first) {
        // Where each capture begins goes into the record, for a recovery to mix it the same way.
        std::lock_guard lock(live->mutex);
        if (live->finished) return;
        live->journal.started_at_ms = first.started_at_ms;
        live->journal.capture_starts = first.capture_starts;
        keep_record(*app_ptr, live->folder, live->journal);
    };
    std::optional<FirstAudio> first = await_first_audio(app, journal.id, *session, record);
    if (first && !first->complete)
        app.spawn([&app, session, record, id = journal.id, at = first->started_at_ms] {
            await_late_devices(app, id, *session, at, record);
        });
}

void check_project_copy(const fs::path& copy, const fs::path& recording) {
    if (!copy.is_absolute()) throw FixedFailure("The project's copy of the recording is not named by an absolute path");
    struct stat original {};
    if (::stat(recording.c_str(), &original) != 0)
        throw FixedFailure("The recording " + recording.string() + " cannot be read: " + std::strerror(errno));
    int fd = ::open(copy.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw FixedFailure("The project's copy of the recording cannot be read: " + std::string(std::strerror(errno)));
    struct stat st {};
    std::string failure;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) failure = "The project's copy of the recording is not a file";
    else if (::fsync(fd) != 0) failure = "The project's copy of the recording cannot be flushed to the disk: " + std::string(std::strerror(errno));
    else if (st.st_size != original.st_size)
        failure = "The project's copy of the recording is incomplete: it holds " + std::to_string(st.st_size) + " of " +
                  std::to_string(original.st_size) + " bytes";
    ::close(fd);
    if (!failure.empty()) throw FixedFailure(failure);
    shell::sync_folder_of(copy);
}

namespace {

// Saving and giving back are decided one call at a time, for every recording: a call that comes
// while another decides (a page's retry, a second tab) waits, and then answers by what was decided.
std::mutex& handover_turn() {
    static std::mutex turn;
    return turn;
}

// What the record says of a taken recording's files: as held in memory, which the disk may have
// refused; else as far as the disk's copy can still be read.
RecordingJournal record_to_save(shell::App& app, const FinishedRecording& taken) {
    if (std::optional<HeldRecord> held = held_record(app, taken.id)) return held->journal;
    try {
        return read_journal(journal_path(taken.folder, taken.id));
    } catch (const Error& e) {
        log_error(e);
        return RecordingJournal{taken.id, JournalState::Saved, taken.started_at_ms, taken.devices, taken.recording_name, {}};
    }
}

std::string quoted_id(const std::string& id) { return "\"" + id + "\""; }

// Why a call about a take that no longer holds its recording is refused.
FixedFailure no_longer_held(const std::string& id, const TakeState& state) {
    switch (state.outcome) {
        case TakeOutcome::Saved:
            return FixedFailure("The recording " + quoted_id(id) + " was saved already, in the project whose audio is " +
                                state.project_audio.string());
        case TakeOutcome::GivenBack:
            return FixedFailure("The recording " + quoted_id(id) + " was given back; this take no longer holds it");
        default: return FixedFailure("No taken recording has the id " + quoted_id(id));
    }
}

}  // namespace

void recording_saved(shell::App& app, const std::string& id, const std::string& take, const fs::path& audio_path) {
    std::lock_guard turn(handover_turn());
    TakeState state = take_state(app, id, take);
    // The same call again (its answer was lost): the same outcome.
    if (state.outcome == TakeOutcome::Saved && state.project_audio == audio_path) return;
    if (state.outcome != TakeOutcome::Undecided) throw no_longer_held(id, state);
    const FinishedRecording& taken = *state.recording;
    check_project_copy(audio_path, taken.path);
    RecordingJournal journal = record_to_save(app, taken);
    // A record that still says "recording" was never known to hold a checked mix: its captures
    // are what they are, not yet mixed, and stay until their mix is made.
    bool became_pending = journal.state == JournalState::Recording && !journal.mix_pending;
    if (journal.state == JournalState::Recording) journal.mix_pending = true;
    journal.state = JournalState::Saved;
    journal.file = taken.path.filename().string();
    journal.name = taken.name;
    journal.warning = taken.warning;
    journal.project_audio = audio_path.string();
    try {
        write_record_now(app, taken.folder, journal);
    } catch (const Error& e) {
        throw FixedFailure("The recording's record cannot be written: " + chain_text(e));
    }
    // From here on the recording is in its project, whatever fails: a start finishes what is left.
    note_recording_saved(app, id, audio_path);
    try {
        remove_saved_recording(app, taken.folder, journal);
    } catch (const Error& e) {
        log_error(e.wrap("the saved recording's files stay until the next start"));
    }
    if (became_pending) watch_pending_mix(app, taken.folder, id);
}

void return_recording(shell::App& app, const std::string& id, const std::string& take) {
    std::lock_guard turn(handover_turn());
    TakeState state = take_state(app, id, take);
    if (state.outcome == TakeOutcome::GivenBack) return;  // given back already: the same outcome
    if (state.outcome == TakeOutcome::Saved)
        throw FixedFailure("The recording " + quoted_id(id) + " was saved in the project whose audio is " +
                           state.project_audio.string() + "; it cannot be given back");
    // Given back for want of room, it is held back from the pages until the backend finds room for
    // it (and has mixed it first, when its mix is pending and fits): a page that took it again
    // meanwhile would make a project of only some of its audio the moment the disk takes its record.
    bool waits = short_of_room(app, state.recording->folder, id);
    if (!return_taken_recording(app, id, take, waits)) throw no_longer_held(id, state);
    if (waits) watch_for_room(app);
}

TakeState recording_take_state(shell::App& app, const std::string& id, const std::string& take) {
    std::lock_guard turn(handover_turn());
    return take_state(app, id, take);
}

void recover_recordings(shell::App& app) {
    std::vector<fs::path> folders;
    try {
        folders = match_in_folder(working_root(), "zuvo_temp*");
    } catch (const Error&) {
        return;  // no working folder yet: nothing was ever recorded here
    }
    for (const fs::path& folder : folders) {
        if (!is_real_folder(folder)) continue;
        for (const fs::path& record : journals_in(folder)) recover_from_record(app, folder, record);
    }
}

}  // namespace lexora::audio
