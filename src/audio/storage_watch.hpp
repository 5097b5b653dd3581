#pragma once
// What the pages are told while a recording's captures cannot be written: at once when the disk
// refuses a write, again every few seconds while it keeps refusing (how much more the memory can
// hold shrinks), when audio starts being lost, and when writing works again. The event is
// "record_storage"; a reloaded page reads the same report from the recording's state. It is not
// "record_error": the recording goes on. Reports leave in the order they were made, whichever
// capture's thread made them, so the last word is always the newest.
#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "shell/json.hpp"
#include "src/audio/capture_writer.hpp"

namespace lexora::audio {

inline constexpr const char* kStorageEvent = "record_storage";

// The report of the captures' health together: the worst of them.
struct StorageReport {
    bool writing = true;
    int error = 0;
    double held_seconds = 0;
    double can_hold_seconds = 0;
    double lost_seconds = 0;
};
StorageReport combined_report(const std::vector<CaptureHealth>& captures);
// {"writing", "reason", "diskFull", "folder", "heldSeconds", "canHoldSeconds", "lostSeconds"}.
shell::json storage_report_json(const StorageReport& report, const std::filesystem::path& folder);
// The same report for a stopped recording whose disk has no room to save it (no space, or no
// files left): a full disk, with nothing more to hold.
shell::json waiting_for_room_json(const std::filesystem::path& folder);

class StorageWatch {
public:
    using Emit = std::function<void(const shell::json& payload)>;
    // `folder`: where the captures are written, for the user to free space on its disk.
    StorageWatch(std::filesystem::path folder, Emit emit, std::chrono::milliseconds repeat = std::chrono::seconds(5));

    void watch(std::shared_ptr<CaptureWriter> writer);
    // A capture's health changed (its writer thread): tells the pages when there is news.
    void health_changed();
    // The report as the recording's state carries it: null while every capture writes and
    // nothing was lost.
    shell::json report() const;

private:
    StorageReport current() const;

    std::filesystem::path folder_;
    Emit emit_;
    std::chrono::milliseconds repeat_;
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<CaptureWriter>> writers_;
    StorageReport told_;
    bool told_lost_ = false;
    std::chrono::steady_clock::time_point told_at_;
    // Reports made but not sent yet, oldest first, and whether a thread is sending them: only one
    // sends at a time, so that a report held up on its way never lets a newer one overtake it.
    std::deque<shell::json> unsent_;
    bool sending_ = false;
};

}  // namespace lexora::audio
