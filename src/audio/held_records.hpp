#pragma once
// What each recording's record says, held in memory for every recording the backend has not let
// go: its captures, whether their mix is pending, where each capture starts. What becomes of a
// recording's files is decided from here, never from the copy on disk, which the disk may have
// refused (no room, no inodes): a refused copy changes no decision. The copy on disk is written
// from this one, and written again, as it then stands, until the disk takes it.
#include <filesystem>
#include <optional>
#include <string>

#include "src/audio/recording_journal.hpp"

namespace shell {
class App;
}

namespace lexora::audio {

struct HeldRecord {
    std::filesystem::path folder;  // the recording's working folder, where its record is written
    RecordingJournal journal;
    bool on_disk = false;  // the disk holds this very version
};

// The recording's record is now `journal`: held in memory, and written to `folder` now or, when
// the disk refuses it, as soon as it takes it. True when it is on disk now.
bool keep_record(shell::App& app, const std::filesystem::path& folder, const RecordingJournal& journal);
// The record is written now and only then held as `journal`. Throws Error when the disk refuses
// it: what was held before stays held (and is written once the disk takes it).
void write_record_now(shell::App& app, const std::filesystem::path& folder, const RecordingJournal& journal);
// A record read from the disk, held as it is there.
void hold_record_from_disk(shell::App& app, const std::filesystem::path& folder, const RecordingJournal& journal);
// The record of the recording `id`, when it is held.
std::optional<HeldRecord> held_record(shell::App& app, const std::string& id);
// The recording is let go: its record is removed from the disk, then no longer held. Throws Error
// when it stays on disk (it is then still held).
void let_go_record(shell::App& app, const std::filesystem::path& folder, const std::string& id);

}  // namespace lexora::audio
