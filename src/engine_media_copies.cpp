/*
 * Decides by its first bytes whether an open media file needs a Matroska copy, makes that copy
 * with ffmpeg and remembers the outcome per file version. A request passes the format check, gets
 * a key from the file's metadata, and then either waits for, reuses or makes the entry under that
 * key. One mutex guards the entries and counters but is released while ffmpeg runs; the entry's
 * state keeps a second caller from making the same copy. Successful copies beyond the limit are
 * evicted by least recent use. Installation clears old copies, if this process owns the folders,
 * before it registers the adapter that leads here.
 */
#include "src/engine_media_copies.hpp"

#include <fmt/format.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "src/errors.hpp"
#include "src/logging.hpp"
#include "src/process.hpp"
#include "src/tools.hpp"

namespace lexora {

namespace fs = std::filesystem;

namespace {

constexpr const char* kTarget = "lexora::media";

// The ASF header object's identifier, as it is stored at the start of every ASF file.
constexpr std::array<unsigned char, 16> kAsfHeader = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                                      0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};

/** A name for this version of the file: where it is, how long it is and when it last changed. */
std::optional<std::string> version_key(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return std::nullopt;
    // Taken from the open descriptor, not the path, so a file replaced or rewritten gets a new key
    // and with it a new copy. The key holds no slash, as it also becomes the copy's file name.
    return fmt::format("{:x}-{:x}-{:x}-{:x}.{:09}", st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
}

// Counts the blocks open to unprivileged users. A failed query gives 0, which makes the caller
// refuse the copy.
std::uint64_t free_bytes(const fs::path& folder) {
    struct statvfs vfs {};
    if (::statvfs(folder.c_str(), &vfs) != 0) return 0;
    return static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
}

std::uint64_t size_of(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<std::uint64_t>(st.st_size) : 0;
}

}  // namespace

std::optional<std::string> media_needing_copy(int fd) {
    std::array<unsigned char, 16> start{};
    // Reads at a given offset, so the descriptor's own position stays put. A file shorter than 16
    // bytes is never copied.
    if (::pread(fd, start.data(), start.size(), 0) != static_cast<ssize_t>(start.size())) return std::nullopt;
    if (start == kAsfHeader) return "ASF";
    if (std::equal(start.begin(), start.begin() + 4, "RIFF") && std::equal(start.begin() + 8, start.begin() + 12, "AVI ")) return "AVI";
    // An ID3 tag may come first: its size is in its header (seven bits a byte), a footer after it.
    off_t at = 0;
    // Size bytes 00 00 02 01 give 2 * 128 + 1 = 257, so the audio starts at 10 + 257 = 267, or at
    // 277 with a footer.
    if (start[0] == 'I' && start[1] == 'D' && start[2] == '3') {
        at = 10 + ((start[6] & 0x7F) << 21 | (start[7] & 0x7F) << 14 | (start[8] & 0x7F) << 7 | (start[9] & 0x7F)) +
             ((start[5] & 0x10) ? 10 : 0);
        if (::pread(fd, start.data(), 2, at) != 2) return std::nullopt;
    }
    // An ADTS frame header: twelve bits set, then the MPEG version bit and a layer of 00 (MP3's is never 00).
    if (start[0] == 0xFF && (start[1] & 0xF6) == 0xF0) return "ADTS AAC";
    return std::nullopt;
}

EngineMediaCopies::EngineMediaCopies(fs::path folder, fs::path ffmpeg, EngineCopyLimits limits)
    : folder_(std::move(folder)), ffmpeg_(std::move(ffmpeg)), limits_(limits) {}

std::size_t EngineMediaCopies::made() const {
    std::lock_guard lock(mutex_);
    return made_;
}

std::optional<shell::services::EngineMediaCopy> EngineMediaCopies::copy_for(const fs::path& file, int fd) {
    if (!media_needing_copy(fd)) return std::nullopt;
    std::optional<std::string> key = version_key(fd);
    if (!key) return std::nullopt;
    const shell::services::EngineMediaCopy copy{folder_ / (*key + ".mkv"), "video/x-matroska"};

    std::unique_lock lock(mutex_);
    // A new entry starts as making, so the caller that inserted it does the work and later callers
    // for this key wait.
    auto [it, first] = entries_.try_emplace(*key);
    if (!first) {
        changed_.wait(lock, [&] { return entries_.at(*key).state != State::making; });
        Entry& entry = entries_.at(*key);
        entry.last_used = ++uses_;
        if (entry.state == State::ready && fs::exists(entry.path)) return copy;
        // A failure is remembered for this version of the file, so ffmpeg is not run again at each
        // request.
        if (entry.state == State::failed) return std::nullopt;
        entry.state = State::making;  // the copy went: made again
    }
    // Making a copy can take long; without the lock, requests for other files go on meanwhile.
    lock.unlock();
    const bool ok = make_copy(file, fd, copy.path);
    lock.lock();
    Entry& entry = entries_.at(*key);
    entry.state = ok ? State::ready : State::failed;
    entry.path = copy.path;
    entry.last_used = ++uses_;
    if (ok) {
        ++made_;
        forget_least_used(*key);
    }
    // Waiters for different keys share this one condition, so all are woken and each checks its
    // own entry.
    changed_.notify_all();
    return ok ? std::optional(copy) : std::nullopt;
}

bool EngineMediaCopies::make_copy(const fs::path& file, int fd, const fs::path& copy) {
    std::error_code ec;
    fs::create_directories(folder_, ec);
    fs::permissions(folder_, fs::perms::owner_all, ec);
    // With the default spare of 512 MiB, a 100 MiB file needs 612 MiB free.
    const std::uint64_t needed = size_of(fd) + limits_.spare_bytes;
    if (free_bytes(folder_) < needed) {
        LOG_WARN(kTarget, "{} is played as it is: the disk of {} has no room for the copy the player seeks in", file.string(),
                 folder_.string());
        return false;
    }
    // ffmpeg writes under a temporary name in the same folder, and the rename happens only after
    // it succeeds, so the final name never shows a half-written copy. The format is named
    // explicitly because ".part" does not tell ffmpeg which one to write.
    const fs::path partial = copy.string() + ".part";
    ProcessSpec job;
    // Audio and video only (an ASF file's other streams have no place in Matroska), unchanged.
    job.argv = {ffmpeg_.string(), "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-i", ffmpeg_file_arg(file),
                "-map", "0:v?", "-map", "0:a?", "-c", "copy", "-f", "matroska", ffmpeg_file_arg(partial)};
    try {
        ProcessOutcome outcome = run_process(job);
        if (outcome.exit_code == 0) {
            fs::rename(partial, copy, ec);
            if (!ec) return true;
            LOG_WARN(kTarget, "{} is played as it is: its copy could not be kept: {}", file.string(), ec.message());
        } else {
            LOG_WARN(kTarget, "{} is played as it is: ffmpeg could not copy it: {}", file.string(), outcome.err);
        }
    } catch (const Error& e) {
        LOG_WARN(kTarget, "{} is played as it is: {}", file.string(), e.text());
    }
    // Each failure after ffmpeg was tried ends here, so no partial file is left to take up room.
    fs::remove(partial, ec);
    return false;
}

// The caller holds the mutex. Only ready entries count and are evicted; those being made or failed
// stay. With a limit of 3 and ready entries last used at 4, 7, 9 and 12, the one at 4 goes.
void EngineMediaCopies::forget_least_used(const std::string& keep) {
    std::size_t ready = 0;
    for (auto& [key, entry] : entries_) ready += entry.state == State::ready;
    while (ready > limits_.kept) {
        auto oldest = entries_.end();
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->first != keep && it->second.state == State::ready &&
                (oldest == entries_.end() || it->second.last_used < oldest->second.last_used))
                oldest = it;
        // Reached when only the entry to keep is left, as with a limit of 0.
        if (oldest == entries_.end()) return;
        // (an answer still sending it keeps the file open: it goes once that answer ends)
        std::error_code ec;
        fs::remove(oldest->second.path, ec);
        entries_.erase(oldest);
        --ready;
    }
}

fs::path engine_media_folder(const shell::App& app) { return app.paths().cache / "engine-media"; }

void install_engine_media_copies(shell::App& app, bool owns_working_folders) {
    const fs::path folder = engine_media_folder(app);
    if (owns_working_folders) {
        std::error_code ec;
        // Must come before the adapter is registered, or it could delete copies already handed
        // out.
        fs::remove_all(folder, ec);
        if (ec) LOG_WARN(kTarget, "the media copies of an earlier run in {} could not be removed: {}", folder.string(), ec.message());
    }
    std::optional<fs::path> ffmpeg = find_ffmpeg();
    if (!ffmpeg) {
        LOG_WARN(kTarget, "ffmpeg was not found: the player plays WMA, WMV, AVI and raw AAC files as they are, and seeks in them badly");
        return;
    }
    auto copies = std::make_shared<EngineMediaCopies>(folder, *ffmpeg);
    // The lambda shares ownership, so the copies object lives as long as the adapter does.
    shell::services::set_engine_media_adapter(app, [copies](const fs::path& file, int fd) { return copies->copy_for(file, fd); });
}

}  // namespace lexora
