#pragma once
// A recording's record on disk: "recording-<id>.json" beside its captures in its working folder.
// Written before the first sample is captured, rewritten when the recording is finished and
// awaits its project, rewritten once a page has made it a project whose copy of the audio was
// checked, and removed after the recording's own files. Whatever ends the process, the record says
// what the folder's files are, so the next start can finish or offer them, or finish removing them.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "src/audio/recording.hpp"

namespace lexora::audio {

enum class JournalState { Recording, Awaiting, Saved };

struct RecordingJournal {
    std::string id;
    JournalState state = JournalState::Recording;
    std::int64_t started_at_ms = 0;
    std::vector<AudioDevice> devices;
    std::optional<std::string> recording_name;
    std::vector<std::string> captures;  // file names in the folder, one per device
    // When each capture's first audio arrived, in seconds after the recording's time zero (the
    // first audio of any): where it starts in the mix. Empty until known (and in older records).
    std::vector<double> capture_starts;
    // Awaiting and saved: the finished recording's file name in the folder, the name it goes by
    // (the file's own name unless the file is a capture), and its warning.
    std::string file;
    std::string name;
    std::optional<std::string> warning;
    // The file holds only part of the captures' audio: their mix is still to be made, and they stay.
    bool mix_pending = false;
    // Saved only: the project's copy of the audio, checked to be as long as the file.
    std::string project_audio;
};

inline constexpr const char* kJournalPattern = "recording-*.json";

std::filesystem::path journal_path(const std::filesystem::path& folder, const std::string& id);
// Replaces the record atomically and durably (temporary file, fsync, rename, fsync of the folder).
// Throws Error.
void write_journal(const std::filesystem::path& folder, const RecordingJournal& journal);
// Throws Error when the file cannot be read or is not a record of ours.
RecordingJournal read_journal(const std::filesystem::path& file);
// Removes the record (a missing one is fine); throws Error when it stays.
void remove_journal(const std::filesystem::path& folder, const std::string& id);
// The records in a folder, sorted by name; none when it cannot be read.
std::vector<std::filesystem::path> journals_in(const std::filesystem::path& folder);

}  // namespace lexora::audio
