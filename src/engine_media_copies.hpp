#pragma once
// Copies of local media that the desktop window's media engine plays in their place.
//
// The engine (GStreamer in WebKitGTK) reads a file from the media server as a stream, and three
// kinds of media then seek badly: in ASF files (WMA, WMV) the sound after each seek while playing
// waits as long as the media has played since it was opened (a minute of listening, a minute of
// silence after the next click), and reading them whole instead crashes the page; in raw AAC
// (ADTS, ".aac") a seek while playing stops the sound for good, and its length is only estimated
// (a half-hour file read as 33 minutes, so the bar's clicks land minutes off); in AVI a seek lands
// at the keyframe before it (a line plays from up to seconds early), and near the end the sound
// at times stands for good. The same streams in Matroska seek at once, where asked, and carry
// their length. So the engine is handed a Matroska copy of such a file, made by ffmpeg without
// re-encoding (`-c copy`: about a second for hours of audio), once for each version of the file.
// The copies live in a cache folder while the application runs (the last few used), and an
// earlier run's are removed at the next start.
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "shell/app.hpp"
#include "shell/services/asset.hpp"

namespace lexora {

/**
 * The kind of media the open file `fd` holds when the engine is to play a copy of it: "ASF" (its
 * header object's identifier: WMA, WMV), "AVI" (a RIFF file of form AVI) or "ADTS AAC" (an ADTS
 * frame first, after any ID3 tag); nothing for any other.
 */
std::optional<std::string> media_needing_copy(int fd);

struct EngineCopyLimits {
    /** How many copies are kept; the least recently used goes when another is made. */
    std::size_t kept = 3;
    /** What the disk must keep free beside a new copy (the size of its file): recordings come first. */
    std::uint64_t spare_bytes = 512ull << 20;
};

class EngineMediaCopies {
public:
    EngineMediaCopies(std::filesystem::path folder, std::filesystem::path ffmpeg, EngineCopyLimits limits = {});

    /**
     * The copy to play in place of `file` (open as `fd`): its Matroska copy when it is of a kind
     * above, made now if this version of it has none (callers asking meanwhile wait for it);
     * nothing for any other file, and for one that cannot be copied (ffmpeg refused it, or the
     * disk has no room), which is then played itself.
     */
    std::optional<shell::services::EngineMediaCopy> copy_for(const std::filesystem::path& file, int fd);

    /** How many copies were made so far. */
    std::size_t made() const;

private:
    enum class State { making, ready, failed };
    struct Entry {
        State state = State::making;
        std::filesystem::path path;
        std::uint64_t last_used = 0;
    };

    bool make_copy(const std::filesystem::path& file, int fd, const std::filesystem::path& copy);
    void forget_least_used(const std::string& keep);

    std::filesystem::path folder_, ffmpeg_;
    EngineCopyLimits limits_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Entry> entries_;
    std::uint64_t uses_ = 0;
    std::size_t made_ = 0;
};

/** The folder of the copies: "engine-media" in the application's cache folder. */
std::filesystem::path engine_media_folder(const shell::App& app);

/**
 * Hands the desktop window's media engine these copies (see shell::services::set_engine_media_adapter).
 * The owner of the working folders first removes what an earlier run left in the folder. Without
 * ffmpeg, the engine plays every file itself (logged).
 */
void install_engine_media_copies(shell::App& app, bool owns_working_folders);

}  // namespace lexora
