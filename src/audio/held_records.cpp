#include "src/audio/held_records.hpp"

#include <map>
#include <memory>
#include <mutex>

#include "shell/app.hpp"
#include "src/audio/recording.hpp"  // recording_timing
#include "src/errors.hpp"
#include "src/logging.hpp"

namespace lexora::audio {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "lexora::cmd::audio";

// Every change and every write happens under the one mutex, so the disk is only ever given the
// newest version of a record, and never one of a recording already let go.
struct HeldRecords {
    std::mutex mutex;
    std::map<std::string, HeldRecord> records;  // by recording id
    bool retrying = false;                      // a thread writes the refused ones again
};

std::shared_ptr<HeldRecords> held_records_of(shell::App& app) {
    app.manage(std::make_shared<HeldRecords>());  // the first caller's stays
    return app.try_state<HeldRecords>();
}

HeldRecords& held_records(shell::App& app) { return *held_records_of(app); }

bool write_held(HeldRecord& record) {
    try {
        write_journal(record.folder, record.journal);
        record.on_disk = true;
    } catch (const Error&) {
        record.on_disk = false;
    }
    return record.on_disk;
}

// Writes the refused records again each time a capture's writer would try again, until the disk
// has taken all of them, or until the application goes (the next start recovers from what the
// disk holds).
void write_refused_records(shell::App& app, HeldRecords& held) {
    for (;;) {
        if (!app.rest(recording_timing().writer.retry_interval)) return;
        std::lock_guard lock(held.mutex);
        bool all_written = true;
        for (auto& [id, record] : held.records) {
            if (record.on_disk) continue;
            if (write_held(record)) LOG_INFO(kTarget, "The record of the recording {} is on disk now", id);
            else all_written = false;
        }
        if (all_written) {
            held.retrying = false;
            return;
        }
    }
}

}  // namespace

bool keep_record(shell::App& app, const fs::path& folder, const RecordingJournal& journal) {
    std::shared_ptr<HeldRecords> held_ptr = held_records_of(app);
    HeldRecords& held = *held_ptr;
    std::lock_guard lock(held.mutex);
    HeldRecord& record = held.records[journal.id];
    record = HeldRecord{folder, journal, false};
    try {
        write_journal(folder, journal);
        record.on_disk = true;
        return true;
    } catch (const Error& e) {
        log_error(e.wrap("the recording's record is held in memory and written once the disk takes it"));
    }
    if (!held.retrying) {
        held.retrying = true;
        app.spawn([&app, held_ptr] { write_refused_records(app, *held_ptr); });
    }
    return false;
}

void write_record_now(shell::App& app, const fs::path& folder, const RecordingJournal& journal) {
    HeldRecords& held = held_records(app);
    std::lock_guard lock(held.mutex);
    write_journal(folder, journal);
    held.records[journal.id] = HeldRecord{folder, journal, true};
}

void hold_record_from_disk(shell::App& app, const fs::path& folder, const RecordingJournal& journal) {
    HeldRecords& held = held_records(app);
    std::lock_guard lock(held.mutex);
    held.records[journal.id] = HeldRecord{folder, journal, true};
}

std::optional<HeldRecord> held_record(shell::App& app, const std::string& id) {
    HeldRecords& held = held_records(app);
    std::lock_guard lock(held.mutex);
    auto it = held.records.find(id);
    if (it == held.records.end()) return std::nullopt;
    return it->second;
}

void let_go_record(shell::App& app, const fs::path& folder, const std::string& id) {
    HeldRecords& held = held_records(app);
    std::lock_guard lock(held.mutex);
    remove_journal(folder, id);
    held.records.erase(id);
}

}  // namespace lexora::audio
