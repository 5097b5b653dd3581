#include "src/audio/recording_home.hpp"

#include <sys/stat.h>

#include <algorithm>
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
// refused the record; the page can still take the recording in this run.
std::function<bool(const fs::path&, const std::optional<std::string>&)> keep_as_awaiting(shell::App& app,
                                                                                           RecordingJournal journal,
                                                                                           fs::path folder,
                                                                                           bool recovered) {
    shell::App* app_ptr = &app;
    return [app_ptr, journal = std::move(journal), folder = std::move(folder), recovered](
               const fs::path& file, const std::optional<std::string>& warning) mutable {
        bool durable = true;
        try {
            if (int err = shell::sync_file_contents(file))
                throw Error("cannot flush " + file.string()).caused_by(std::strerror(err));
            journal.state = JournalState::Awaiting;
            journal.file = file.filename().string();
            journal.warning = warning;
            write_journal(folder, journal);
        } catch (const Error& e) {
            log_error(e.wrap("the finished recording " + file.string() + " could not be recorded on disk"));
            durable = false;
        }
        note_recording_awaiting(*app_ptr, FinishedRecording{journal.id, folder, file, warning, journal.started_at_ms,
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
    session->keep_finished = [&kept, &keep](const fs::path& file, const std::optional<std::string>& warning) {
        kept = true;
        return keep(file, warning);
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

void recover_awaiting(shell::App& app, const fs::path& folder, const RecordingJournal& journal) {
    fs::path file = folder / journal.file;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(file, ec))) {
        // A page made its project and the run ended before its record was removed.
        LOG_INFO(kTarget, "The recording {} is already in a project", file.string());
        remove_journal_or_log(folder, journal.id);
        return;
    }
    LOG_INFO(kTarget, "The recording {} awaits its project", file.string());
    note_recording_awaiting(app, FinishedRecording{journal.id, folder, file, journal.warning, journal.started_at_ms,
                                                   journal.devices, journal.recording_name, true});
}

void recover_cut_short(shell::App& app, const fs::path& folder, const RecordingJournal& journal) {
    auto session = std::make_shared<RecordingSession>();
    std::vector<fs::path> empty;
    std::time_t stopped_at = 0;
    for (const std::string& name : journal.captures) {
        fs::path capture = folder / name;
        std::error_code ec;
        auto size = fs::file_size(capture, ec);
        if (ec) continue;  // its device never opened
        // When the capture was last written is when the recording ended (mending writes it).
        stopped_at = std::max(stopped_at, modified_at(capture));
        try {
            MendedCapture mended = mend_wav_sizes(capture);
            session->captures.push_back({capture, mended.data_bytes / mended.bytes_per_sample, mended.oversized});
            if (mended.data_bytes == 0) empty.push_back(capture);
        } catch (const Error&) {
            // A header never written out (the writer buffers its first few kilobytes) holds no audio.
            if (size >= 68) throw;
            empty.push_back(capture);
        }
    }
    bool any_audio = std::any_of(session->captures.begin(), session->captures.end(),
                                 [](const CaptureFile& c) { return c.samples > 0; });
    if (!any_audio) {
        LOG_INFO(kTarget, "A recording cut short in {} captured no audio; its record goes", folder.string());
        std::error_code ec;
        for (const fs::path& capture : empty) fs::remove(capture, ec);
        remove_journal(folder, journal.id);
        return;
    }
    session->captures.erase(std::remove_if(session->captures.begin(), session->captures.end(),
                                           [](const CaptureFile& c) { return c.samples == 0; }),
                            session->captures.end());
    prepare_to_finish(app, *session, journal, folder, true);
    session->stopped_at = stopped_at;
    LOG_INFO(kTarget, "Recovering a recording cut short in {}", folder.string());
    note_recovered_finishing(app, journal.id,
                             RecordingInfo{RecordingPhase::Finishing, journal.started_at_ms, journal.devices,
                                           journal.recording_name, true});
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
        if (journal.state == JournalState::Awaiting) recover_awaiting(app, folder, journal);
        else recover_cut_short(app, folder, journal);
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
            journal.captures.push_back(random_name() + ".wav");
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
    RecordingInfo info{RecordingPhase::Recording, journal.started_at_ms, devices, recording_name, false};
    if (note_recording_started(app, journal.id, session, std::move(info))) {
        LOG_DEBUG(kTarget, "The recording was stopped while its devices opened");
        app.spawn([&app, session, id = journal.id]() mutable { finish_in_turn(app, std::move(session), id, false); });
    }
}

void recording_saved(shell::App& app, const std::string& id) {
    auto taken = taken_recording(app, id);
    if (!taken) throw FixedFailure("No taken recording has the id \"" + id + "\"");
    remove_journal(taken->folder, id);
    forget_recording(app, id);
}

void return_recording(shell::App& app, const std::string& id) {
    if (!return_taken_recording(app, id)) throw FixedFailure("No taken recording has the id \"" + id + "\"");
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
