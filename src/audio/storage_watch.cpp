/*
 * Merges the health of a recording's capture writers into one report and emits it when the state
 * changes, or again after a pause while writing fails. Reports are queued under the mutex and sent
 * outside it by one thread at a time, which keeps them in order without holding the lock during
 * the emit.
 */
#include "src/audio/storage_watch.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "src/logging.hpp"

namespace lexora::audio {

namespace {

constexpr const char* kTarget = "lexora::cmd::audio";

// Seconds as the page shows them: tenths are enough.
double tenths(double seconds) { return std::round(seconds * 10) / 10; }

}  // namespace

// Takes the worst of each figure: captures holding 4 s and 9 s, with room for 60 s and 20 s, give
// 9 s held and 20 s of room. The error is that of the first capture in the list that is not
// writing.
StorageReport combined_report(const std::vector<CaptureHealth>& captures) {
    StorageReport r;
    bool first = true;
    for (const CaptureHealth& h : captures) {
        if (!h.writing && r.writing) {
            r.writing = false;
            r.error = h.error;
        }
        r.held_seconds = std::max(r.held_seconds, h.held_seconds);
        // The first capture sets the value outright, so the report's initial figure never takes
        // part in the minimum.
        r.can_hold_seconds = first ? h.can_hold_seconds : std::min(r.can_hold_seconds, h.can_hold_seconds);
        r.lost_seconds = std::max(r.lost_seconds, h.lost_seconds);
        first = false;
    }
    return r;
}

shell::json storage_report_json(const StorageReport& r, const std::filesystem::path& folder) {
    shell::json j = shell::json::object();
    j["writing"] = r.writing;
    j["reason"] = r.writing ? shell::json(nullptr) : shell::json(write_error_text(r.error));
    j["diskFull"] = !r.writing && is_disk_full(r.error);
    j["folder"] = folder.string();
    j["heldSeconds"] = tenths(r.held_seconds);
    j["canHoldSeconds"] = tenths(r.can_hold_seconds);
    j["lostSeconds"] = tenths(r.lost_seconds);
    return j;
}

// Builds the report from a disk-full error alone, since no capture writer is involved, so it has
// the same fields as a live one.
shell::json waiting_for_room_json(const std::filesystem::path& folder) {
    StorageReport full;
    full.writing = false;
    full.error = ENOSPC;
    return storage_report_json(full, folder);
}

StorageWatch::StorageWatch(std::filesystem::path folder, Emit emit, std::chrono::milliseconds repeat)
    : folder_(std::move(folder)), emit_(std::move(emit)), repeat_(repeat) {}

void StorageWatch::watch(std::shared_ptr<CaptureWriter> writer) {
    std::lock_guard lock(mutex_);
    writers_.push_back(std::move(writer));
}

// The caller holds the mutex, which guards the list of writers.
StorageReport StorageWatch::current() const {
    std::vector<CaptureHealth> health;
    for (const auto& w : writers_) health.push_back(w->health());
    return combined_report(health);
}

void StorageWatch::health_changed() {
    {
        std::lock_guard lock(mutex_);
        StorageReport now = current();
        auto at = std::chrono::steady_clock::now();
        bool news = now.writing != told_.writing || now.error != told_.error || (now.lost_seconds > 0) != told_lost_;
        // No timer runs here: a repeat goes out only if a call comes once the time has passed.
        // With a repeat of 5 s, an unchanged failure is told again by a call 5 s after the last
        // report, not by one after 3 s.
        bool due = !now.writing && at - told_at_ >= repeat_;
        if (!news && !due) return;
        if (news) {
            if (!now.writing)
                LOG_ERROR(kTarget, "The recording cannot be written to {}: {}; it is held in memory ({:.0f} s more fit)",
                          folder_.string(), write_error_text(now.error), now.can_hold_seconds);
            else
                LOG_INFO(kTarget, "The recording is written to {} again", folder_.string());
            if (now.lost_seconds > 0 && !told_lost_)
                LOG_ERROR(kTarget, "The memory holding the recording is full: audio is being lost");
        }
        told_ = now;
        told_lost_ = now.lost_seconds > 0;
        told_at_ = at;
        unsent_.push_back(storage_report_json(now, folder_));
        // The thread already sending sends this one too, after those made before it.
        if (sending_) return;
        sending_ = true;
    }
    for (;;) {
        shell::json payload;
        {
            std::lock_guard lock(mutex_);
            // The empty check and the clearing of the flag share one lock, so a report queued by
            // another thread is either sent by this loop or finds the flag clear and is sent by
            // its own thread.
            if (unsent_.empty()) {
                sending_ = false;
                return;
            }
            payload = std::move(unsent_.front());
            unsent_.pop_front();
        }
        // An exception must not leave the loop, or sending_ would stay true and later reports
        // would queue up unsent.
        try {
            if (emit_) emit_(payload);
        } catch (const std::exception& e) {
            LOG_ERROR(kTarget, "failed to emit {}: {}", kStorageEvent, e.what());
        } catch (...) {
            LOG_ERROR(kTarget, "failed to emit {}", kStorageEvent);
        }
    }
}

shell::json StorageWatch::report() const {
    std::lock_guard lock(mutex_);
    StorageReport now = current();
    // Null needs both: once audio is lost, the report is given even while writing works.
    if (now.writing && now.lost_seconds == 0) return nullptr;
    return storage_report_json(now, folder_);
}

}  // namespace lexora::audio
