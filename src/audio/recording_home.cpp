#include "src/audio/recording_home.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "shell/app.hpp"
#include "shell/store.hpp"  // sync_file_contents
#include "src/audio/finish.hpp"
#include "src/audio/recording_journal.hpp"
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

void remove_journal_or_log(const fs::path& folder, const std::string& id) {
    try {
        remove_journal(folder, id);
    } catch (const Error& e) {
        log_error(e);
    }
}

// What the finishing step calls with the finished file: the recording now awaits its project,
// in memory and in its record on disk (the file itself flushed first). False when the disk
// refused the record; the page can still take the recording in this run, and the record on disk
// still names the captures it came from.
std::function<bool(const fs::path&, const std::string&, const std::optional<std::string>&)> keep_as_awaiting(
    shell::App& app, RecordingJournal journal, fs::path folder, bool recovered) {
    shell::App* app_ptr = &app;
    return [app_ptr, journal = std::move(journal), folder = std::move(folder), recovered](
               const fs::path& file, const std::string& name, const std::optional<std::string>& warning) mutable {
        bool durable = true;
        try {
            if (int err = shell::sync_file_contents(file))
                throw Error("cannot flush " + file.string()).caused_by(std::strerror(err));
            RecordingJournal awaiting = journal;
            awaiting.state = JournalState::Awaiting;
            awaiting.file = file.filename().string();
            awaiting.name = name;
            awaiting.warning = warning;
            write_journal(folder, awaiting);
        } catch (const Error& e) {
            log_error(e.wrap("the finished recording " + file.string() + " could not be recorded on disk"));
            durable = false;
        }
        note_recording_awaiting(*app_ptr, FinishedRecording{journal.id, folder, file, name, warning, journal.started_at_ms,
                                                            journal.devices, journal.recording_name, recovered});
        return durable;
    };
}

// What the finishing step of a recording needs besides its captures: where to tell the pages,
// its name, its folder, and how to keep the finished file as awaiting its project.
void prepare_to_finish(shell::App& app, RecordingSession& session, const RecordingJournal& journal,
                       const fs::path& folder, bool recovered) {
    shell::App* app_ptr = &app;
    session.emit = [app_ptr](const std::string& event, const shell::json& payload) { app_ptr->emit(event, payload); };
    session.recording_name = journal.recording_name;
    session.work_dir = folder;
    session.keep_finished = keep_as_awaiting(app, journal, folder, recovered);
}

// Finishes recordings one after another. A recording that ends without a file (nothing was
// captured) is forgotten with its record, unless an earlier run left it: then its files stay
// and the pages are told.
void finish_in_turn(shell::App& app, std::shared_ptr<RecordingSession> session, const std::string& id, bool recovered) {
    static std::mutex turn;
    std::lock_guard lock(turn);
    bool kept = false;
    auto keep = std::move(session->keep_finished);
    session->keep_finished = [&kept, &keep](const fs::path& file, const std::string& name,
                                            const std::optional<std::string>& warning) {
        kept = true;
        return keep(file, name, warning);
    };
    fs::path folder = session->work_dir.value_or(fs::path());
    try {
        finish_recording(*session, shell::json());
    } catch (const std::exception& e) {
        LOG_ERROR(kTarget, "finishing the recording failed: {}", e.what());
    }
    session.reset();  // streams, writers and lists go with it
    if (kept) return;
    if (recovered) {
        note_failed_recovery(app, FailedRecovery{folder, "Its captures could not be finished"});
    } else {
        remove_journal_or_log(folder, id);
    }
    forget_recording(app, id);
}

void on_stop_record(shell::App& app) {
    auto stopped = take_recording_to_stop(app);
    if (!stopped) return;
    // The finishing step runs ffmpeg and waits: never on the emitting thread.
    app.spawn([&app, id = stopped->first, session = stopped->second]() mutable {
        finish_in_turn(app, std::move(session), id, false);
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
}

// The recording's own files in its folder: its finished file and the captures it came from.
// Throws Error naming what stays; its record then stays too, and the next start tries again.
void remove_recording_files(const fs::path& folder, const RecordingJournal& journal) {
    std::vector<std::string> names = journal.captures;
    if (!journal.file.empty()) names.push_back(journal.file);
    std::string failures;
    for (const std::string& name : names) {
        std::error_code ec;
        if (!fs::remove(folder / name, ec) && ec) failures += (failures.empty() ? "" : "; ") + name + ": " + ec.message();
    }
    shell::sync_folder_of(journal_path(folder, journal.id));
    if (!failures.empty()) throw Error("cannot remove the recording's files in " + folder.string()).caused_by(failures);
}

void recover_cut_short(shell::App& app, const fs::path& folder, RecordingJournal journal);
std::string reason_in_folder(std::string text, const fs::path& folder);

// A finished recording no page made a project of. Its file is offered again; when the file is
// gone, the captures it came from (if any are left) are finished again.
void recover_awaiting(shell::App& app, const fs::path& folder, const RecordingJournal& journal) {
    if (file_is_there(folder / journal.file)) return await_again(app, folder, journal);
    for (const std::string& capture : journal.captures)
        if (file_is_there(folder / capture)) return recover_cut_short(app, folder, journal);
    throw Error("its finished file " + journal.file + " is missing, and none of its captures is left");
}

// A recording whose project was made and checked: what is left of its own files goes, then its
// record. Should the project's copy be gone again, the recording's file (when still there) is
// offered again; without either, nothing of it is left to keep.
void recover_saved(shell::App& app, const fs::path& folder, RecordingJournal journal) {
    if (file_is_there(journal.project_audio)) {
        LOG_INFO(kTarget, "The recording {} is in a project at {}", journal.file, journal.project_audio);
        remove_recording_files(folder, journal);
        remove_journal(folder, journal.id);
        return;
    }
    if (file_is_there(folder / journal.file)) {
        journal.state = JournalState::Awaiting;
        journal.project_audio.clear();
        write_journal(folder, journal);
        return await_again(app, folder, journal);
    }
    LOG_INFO(kTarget, "The project of the recording {} is gone, and so is the recording; its record goes", journal.file);
    remove_journal(folder, journal.id);
}

// A recording that was still recording (or whose finished file is gone): its captures' headers
// are mended from their length and it is finished in the background. A capture that cannot be
// used stays where it is and is named in the warning; the others are finished without it.
void recover_cut_short(shell::App& app, const fs::path& folder, RecordingJournal journal) {
    auto session = std::make_shared<RecordingSession>();
    std::vector<fs::path> empty;
    std::vector<std::string> used, problems;
    std::time_t stopped_at = 0;
    for (const std::string& name : journal.captures) {
        fs::path capture = folder / name;
        try {
            if (!file_is_there(capture)) continue;  // its device never opened
            // When the capture was last written is when the recording ended (mending writes it).
            stopped_at = std::max(stopped_at, modified_at(capture));
            std::uintmax_t size = fs::file_size(capture);
            try {
                MendedCapture mended = mend_wav_sizes(capture);
                if (mended.data_bytes == 0) {
                    empty.push_back(capture);
                } else {
                    session->captures.push_back(
                        {capture, mended.data_bytes / mended.format.bytes_per_sample(), mended.oversized, mended.seconds()});
                    used.push_back(name);
                }
            } catch (const Error&) {
                // A header never written out holds no audio.
                if (size >= 68) throw;
                empty.push_back(capture);
            }
        } catch (const std::exception& e) {
            problems.push_back(e.what());
        }
    }
    std::string unused = problems.empty() ? "" : "these captures could not be used and stay in " + folder.string() + ": ";
    for (std::size_t i = 0; i < problems.size(); ++i) unused += (i ? "; " : "") + reason_in_folder(problems[i], folder);
    if (session->captures.empty()) {
        if (!problems.empty()) throw Error(unused);
        LOG_INFO(kTarget, "A recording cut short in {} captured no audio; its record goes", folder.string());
        std::error_code ec;
        for (const fs::path& capture : empty) fs::remove(capture, ec);
        remove_journal(folder, journal.id);
        return;
    }
    // The record names only the captures the recording is finished from: the others stay put.
    journal.captures = used;
    prepare_to_finish(app, *session, journal, folder, true);
    session->stopped_at = stopped_at;
    if (!problems.empty()) {
        LOG_ERROR(kTarget, "Recovering a recording in {}: {}", folder.string(), unused);
        session->note = "Part of the recording could not be recovered: " + unused;
    }
    LOG_INFO(kTarget, "Recovering a recording cut short in {}", folder.string());
    note_recovered_finishing(app, journal.id,
                             RecordingInfo{RecordingPhase::Finishing, journal.started_at_ms, journal.devices,
                                           journal.recording_name, true, nullptr});
    app.spawn([&app, session, id = journal.id]() mutable { finish_in_turn(app, std::move(session), id, true); });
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
        write_journal(folder, journal);
        try {
            session = open_recording(app, devices, captures);
        } catch (...) {
            remove_journal_or_log(folder, journal.id);
            throw;
        }
    } catch (...) {
        release_recording_start(app);
        throw;
    }
    prepare_to_finish(app, *session, journal, folder, false);
    shell::App* app_ptr = &app;
    session->finished = [app_ptr] { end_active_recording(*app_ptr); };
    begin_active_recording(app);  // before any stop can end it
    RecordingInfo info{RecordingPhase::Recording, journal.started_at_ms, devices, recording_name, false, session->storage};
    if (note_recording_started(app, journal.id, session, std::move(info))) {
        LOG_DEBUG(kTarget, "The recording was stopped while its devices opened");
        app.spawn([&app, session, id = journal.id]() mutable { finish_in_turn(app, std::move(session), id, false); });
    }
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
    // What the record says of the recording's files, as far as it can still be read.
    RecordingJournal journal;
    try {
        journal = read_journal(journal_path(taken.folder, id));
    } catch (const Error& e) {
        log_error(e);
        journal = RecordingJournal{id, JournalState::Saved, taken.started_at_ms, taken.devices, taken.recording_name, {}};
    }
    journal.state = JournalState::Saved;
    journal.file = taken.path.filename().string();
    journal.name = taken.name;
    journal.warning = taken.warning;
    journal.project_audio = audio_path.string();
    try {
        write_journal(taken.folder, journal);
    } catch (const Error& e) {
        throw FixedFailure("The recording's record cannot be written: " + chain_text(e));
    }
    // From here on the recording is in its project, whatever fails: a start finishes what is left.
    note_recording_saved(app, id, audio_path);
    try {
        remove_recording_files(taken.folder, journal);
        remove_journal(taken.folder, id);
    } catch (const Error& e) {
        log_error(e.wrap("the saved recording's files stay until the next start"));
    }
}

void return_recording(shell::App& app, const std::string& id, const std::string& take) {
    std::lock_guard turn(handover_turn());
    TakeState state = take_state(app, id, take);
    if (state.outcome == TakeOutcome::GivenBack) return;  // given back already: the same outcome
    if (state.outcome == TakeOutcome::Saved)
        throw FixedFailure("The recording " + quoted_id(id) + " was saved in the project whose audio is " +
                           state.project_audio.string() + "; it cannot be given back");
    if (!return_taken_recording(app, id, take)) throw no_longer_held(id, state);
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
