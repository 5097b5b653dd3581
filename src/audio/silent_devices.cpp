/*
 * Finds the devices that stopped delivering audio by comparing time stamps with the clock. The
 * audio side stores its stamps in atomics without a lock, while a polling thread reads them under
 * the mutex, keeps the list of silent devices and emits it whenever it changes. Stopping takes one
 * last look, closes the spells still open and keeps the totals for later calls.
 */
#include "src/audio/silent_devices.hpp"

#include "src/logging.hpp"

namespace lexora::audio {

namespace {

constexpr const char* kTarget = "lexora::cmd::audio";

// A raw count in the steady clock's own unit; seconds_between turns a difference of two into
// seconds.
std::chrono::steady_clock::rep ticks_now() { return std::chrono::steady_clock::now().time_since_epoch().count(); }

double seconds_between(std::chrono::steady_clock::rep from, std::chrono::steady_clock::rep to) {
    return std::chrono::duration<double>(std::chrono::steady_clock::duration(to - from)).count();
}

}  // namespace

SilenceWatch::SilenceWatch(std::vector<std::string> devices, Emit emit, std::chrono::milliseconds silent_after,
                           std::chrono::milliseconds poll)
    : emit_(std::move(emit)), silent_after_(silent_after), poll_(poll) {
    // Each device sits behind a pointer because its atomics cannot be moved when the vector grows.
    // The vector never changes after this, so playing and heard may index it without the lock.
    for (std::string& name : devices) {
        devices_.push_back(std::make_unique<Device>());
        devices_.back()->name = std::move(name);
    }
}

SilenceWatch::~SilenceWatch() { stop(); }

void SilenceWatch::playing(std::size_t device) {
    if (device < devices_.size()) devices_[device]->played.store(ticks_now(), std::memory_order_release);
}

void SilenceWatch::heard(std::size_t device) {
    if (device < devices_.size()) devices_[device]->last_heard.store(ticks_now(), std::memory_order_release);
}

// Does nothing when the thread already runs or after a stop, so a stopped watch cannot be
// restarted.
void SilenceWatch::start() {
    std::lock_guard lock(mutex_);
    if (stopped_ || thread_.joinable()) return;
    thread_ = std::thread([this] { run(); });
}

// The caller holds the mutex. With a limit of 5 s, a device last heard at 10 s becomes silent at a
// look at 15 s, its spell dated back to 10 s; if the look at 21 s finds it delivering, 11 s are
// added.
bool SilenceWatch::look(Ticks now) {
    std::vector<std::string> silent;
    for (auto& d : devices_) {
        Ticks since = d->last_heard.load(std::memory_order_acquire);
        // A device that has not delivered yet is measured from when its stream began to play.
        if (since == kNever) since = d->played.load(std::memory_order_acquire);
        if (since == kNever) continue;  // not playing yet
        bool quiet = std::chrono::steady_clock::duration(now - since) >= silent_after_;
        if (quiet) {
            if (!d->silent_since) d->silent_since = since;
            silent.push_back(d->name);
        } else if (d->silent_since) {
            // It delivers again: its spell lasted until about now.
            d->silent_seconds += seconds_between(*d->silent_since, now);
            d->silent_since.reset();
        }
    }
    bool changed = silent != silent_;
    silent_ = std::move(silent);
    return changed;
}

void SilenceWatch::tell() {
    shell::json names = shell::json::array();
    {
        // The names are copied so that the lock is free during the emit, which may then call
        // silent_now.
        std::lock_guard lock(mutex_);
        for (const std::string& name : silent_) names.push_back(name);
    }
    if (names.empty()) LOG_INFO(kTarget, "Every device of the recording delivers audio");
    else LOG_ERROR(kTarget, "No audio from {} of the recording's devices: {}", names.size(), names.dump());
    try {
        if (emit_) emit_(shell::json{{"silentDevices", names}});
    } catch (const std::exception& e) {
        LOG_ERROR(kTarget, "failed to emit {}: {}", kSilenceEvent, e.what());
    }
}

void SilenceWatch::run() {
    std::unique_lock lock(mutex_);
    while (!stopped_) {
        // Gives up the mutex while it waits, and a stop ends the wait before the poll time is
        // over.
        wake_.wait_for(lock, poll_, [this] { return stopped_; });
        if (stopped_) break;
        if (!look(ticks_now())) continue;
        // Only this thread tells, so the pages hear the changes in the order they were seen.
        lock.unlock();
        tell();
        lock.lock();
    }
}

std::vector<DeviceSilence> SilenceWatch::stop() {
    std::unique_lock lock(mutex_);
    if (summary_) return *summary_;
    stopped_ = true;
    Ticks now = ticks_now();
    // Brings the spells up to date; a change seen here is not emitted.
    look(now);
    std::vector<DeviceSilence> summary;
    for (auto& d : devices_) {
        if (d->silent_since) {
            d->silent_seconds += seconds_between(*d->silent_since, now);
            d->silent_since.reset();
        }
        bool never_heard = d->last_heard.load(std::memory_order_acquire) == kNever &&
                           d->played.load(std::memory_order_acquire) != kNever;
        if (d->silent_seconds > 0) summary.push_back({d->name, d->silent_seconds, never_heard});
    }
    summary_ = summary;
    // The lock must be released before the join, because the thread needs it to leave its wait.
    std::thread thread = std::move(thread_);
    lock.unlock();
    wake_.notify_all();
    if (thread.joinable()) {
        if (thread.get_id() == std::this_thread::get_id()) thread.detach();
        else thread.join();
    }
    return summary;
}

std::vector<std::string> SilenceWatch::silent_now() const {
    std::lock_guard lock(mutex_);
    return silent_;
}

}  // namespace lexora::audio
