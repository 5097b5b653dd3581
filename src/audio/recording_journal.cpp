/*
 * Turns a RecordingJournal into a JSON file and back, so that what a working folder holds can be
 * known after the process has ended. Which keys a record has depends on its state, and writing and
 * reading have to agree on that. Reading builds a new struct and hands it out only once all its
 * checks have passed; a DecodeError raised on the way leaves as an Error that names the record.
 */
#include "src/audio/recording_journal.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>

#include "shell/store.hpp"  // replace_file_durably, sync_folder_of
#include "src/cleaner.hpp"  // match_in_folder
#include "src/dispatch.hpp"
#include "src/errors.hpp"

namespace lexora::audio {

namespace fs = std::filesystem;

namespace {

// These words are the ones read_journal accepts. A new state needs a case here and a branch there,
// since the default would write it as "saved".
const char* state_text(JournalState s) {
    switch (s) {
        case JournalState::Recording: return "recording";
        case JournalState::Awaiting: return "awaiting";
        default: return "saved";
    }
}

// A name of a file directly in the record's folder: never a path that reaches elsewhere.
std::string plain_file_name(const shell::json& v) {
    std::string name = decode_string(v);
    // "capture.wav" passes, while "", "..", "a/b" and "../x" are refused, as is a NUL, at which
    // the system would cut the name short.
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos || name.find('\0') != std::string::npos)
        throw DecodeError("not a file name: \"" + name + "\"");
    return name;
}

}  // namespace

// For the id "a1" this gives "recording-a1.json", which kJournalPattern matches. read_journal
// compares against the same form, so changing it makes existing records unreadable.
fs::path journal_path(const fs::path& folder, const std::string& id) { return folder / ("recording-" + id + ".json"); }

void write_journal(const fs::path& folder, const RecordingJournal& journal) {
    shell::ordered_json j;
    j["id"] = journal.id;
    j["state"] = state_text(journal.state);
    j["startedAt"] = journal.started_at_ms;
    j["devices"] = shell::ordered_json::array();
    for (const AudioDevice& d : journal.devices) j["devices"].push_back(audio_device_json(d));
    // An absent name is written as null, not left out, because read_journal asks for the key.
    j["recordingName"] = journal.recording_name ? shell::ordered_json(*journal.recording_name) : shell::ordered_json();
    j["captures"] = journal.captures;
    // Left out while empty: read_journal wants one number for each capture whenever the key is
    // there, so an empty array beside two captures would be refused.
    if (!journal.capture_starts.empty()) j["captureStarts"] = journal.capture_starts;
    if (journal.state != JournalState::Recording) {
        j["file"] = journal.file;
        j["name"] = journal.name;
        j["warning"] = journal.warning ? shell::ordered_json(*journal.warning) : shell::ordered_json();
        // Written only when true; without the key, reading leaves the struct's false.
        if (journal.mix_pending) j["mixPending"] = true;
    }
    if (journal.state == JournalState::Saved) j["projectAudio"] = journal.project_audio;
    // Invalid UTF-8 in a recording name must not stop the record from being written.
    std::string text = j.dump(2, ' ', false, shell::ordered_json::error_handler_t::replace) + "\n";

    fs::path target = journal_path(folder, journal.id);
    try {
        shell::replace_file_durably(target, text, 0600);
    } catch (const shell::StoreError& e) {
        throw Error("cannot write " + target.string()).caused_by(e.detail());
    }
}

RecordingJournal read_journal(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw Error("cannot read " + file.string()).caused_by(std::strerror(errno));
    std::string text{std::istreambuf_iterator<char>(in), {}};
    // The last argument turns exceptions off: text that does not parse comes back as a discarded
    // value, which the next line tests.
    shell::json j = shell::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) throw Error("the record " + file.string() + " is not JSON");
    try {
        RecordingJournal r;
        r.id = decode_string(require_field(j, "id"));
        std::string state = decode_string(require_field(j, "state"));
        if (state == "recording") r.state = JournalState::Recording;
        else if (state == "awaiting") r.state = JournalState::Awaiting;
        else if (state == "saved") r.state = JournalState::Saved;
        else throw DecodeError("unknown state \"" + state + "\"");
        r.started_at_ms = decode_i64(require_field(j, "startedAt"));
        r.devices = decode_audio_devices(require_field(j, "devices"));
        const shell::json& name = require_field(j, "recordingName");
        if (!name.is_null()) r.recording_name = decode_string(name);
        const shell::json& captures = require_field(j, "captures");
        if (!captures.is_array()) throw DecodeError("captures: expected a sequence");
        for (const auto& c : captures) r.captures.push_back(plain_file_name(c));
        if (j.contains("captureStarts")) {
            const shell::json& starts = j["captureStarts"];
            // Starts are matched to captures by position, so two captures with one start are
            // refused.
            if (!starts.is_array() || starts.size() != r.captures.size())
                throw DecodeError("captureStarts: expected a number for each capture");
            for (const auto& at : starts) {
                // Allows 0 to 86400 seconds, one day: 0.35 passes, -1 and 90000 do not. The
                // negated comparison would refuse a NaN too.
                if (!at.is_number() || !(at.get<double>() >= 0) || at.get<double>() > 86400)
                    throw DecodeError("captureStarts: not a time in the recording");
                r.capture_starts.push_back(at.get<double>());
            }
        }
        // Mirrors write_journal: a record still in the state "recording" has no finished file to
        // name.
        if (r.state != JournalState::Recording) {
            r.file = plain_file_name(require_field(j, "file"));
            // Records of earlier versions go by their file's name.
            r.name = j.contains("name") ? decode_string(j["name"]) : r.file;
            const shell::json& warning = require_field(j, "warning");
            if (!warning.is_null()) r.warning = decode_string(warning);
            if (j.contains("mixPending")) r.mix_pending = decode_bool(j["mixPending"]);
        }
        if (r.state == JournalState::Saved) {
            r.project_audio = decode_string(require_field(j, "projectAudio"));
            // The project's copy may lie outside the record's folder, so plain_file_name does not
            // apply; the path only has to begin with a slash.
            if (r.project_audio.empty() || r.project_audio[0] != '/') throw DecodeError("projectAudio: not an absolute path");
        }
        // A record copied or renamed to another id's name is refused. An id with a slash fails as
        // well, since the last part of `file` cannot contain one. The paths are compared as
        // written, without resolving links.
        if (journal_path(file.parent_path(), r.id) != file) throw DecodeError("its id does not match its name");
        return r;
    } catch (const DecodeError& e) {
        throw Error("the record " + file.string() + " is damaged").caused_by(e.reason);
    }
}

void remove_journal(const fs::path& folder, const std::string& id) {
    fs::path file = journal_path(folder, id);
    std::error_code ec;
    // fs::remove also answers false for a missing file, but then without an error code; only the
    // two together mean that the record stayed.
    if (!fs::remove(file, ec) && ec) throw Error("cannot remove " + file.string()).caused_by(ec.message());
    // Makes the removal itself last through a power cut.
    shell::sync_folder_of(file);
}

std::vector<fs::path> journals_in(const fs::path& folder) {
    try {
        return match_in_folder(folder, kJournalPattern);
    } catch (const Error&) {
        // An unreadable folder looks the same to the caller as one without records.
        return {};
    }
}

}  // namespace lexora::audio
