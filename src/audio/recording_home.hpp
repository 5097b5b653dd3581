#pragma once
// The life of a recording in the backend, in one place, from its start until a page has made it
// a project. No page owns a recording: pages come and go (a reload, a crash screen, two tabs).
//   start    - its record is written to its working folder, then its devices open; it shows as
//              starting until each device has delivered its first audio, and records from the
//              first of them on (recording_start.hpp);
//   stop     - "stop_record" at any moment after the start was asked for ends it, even while the
//              start still opens its devices (it is then stopped as soon as it has started);
//   finish   - mixed and converted one recording after another (finish.hpp); its file and
//              record then await a page, and "record_finish" tells the pages;
//   take     - each awaiting recording goes to exactly one page, which makes its project and
//              says so (`recording_saved`) or gives it back (`return_recording`), and may ask
//              how that ended (`recording_take_state`) when it lost the answer;
//   recovery - at start, what an earlier run left (captures a crash or power cut cut short,
//              finished recordings no page took) is finished the same way and offered again;
//   mix      - a recording whose captures could not be mixed (the disk had no room) goes on as
//              its best capture, and its captures stay until their mix is made: once its project
//              is made and the disk has room, or at the next start; the mix is then offered too.
// The states in memory are recording_state.hpp's; the record on disk is recording_journal.hpp's.
#include <optional>
#include <string>
#include <vector>

#include "src/audio/recording.hpp"
#include "src/audio/recording_state.hpp"

namespace shell {
class App;
}

namespace lexora::audio {

// Starts a recording of the devices. Throws Error (a device fails), FixedFailure
// "A recording is already running" (nothing is opened then).
void start_recording(shell::App& app, const std::vector<AudioDevice>& devices,
                     const std::optional<std::string>& recording_name);

// The file name prefix of a recording's captures in its working folder.
inline constexpr const char* kCapturePrefix = "capture-";

// A page's take of a finished recording ends in one of two ways, decided one call at a time: the
// first call that decides wins, a repeated one answers what was decided, a contrary one is refused
// naming what was decided. So a page that lost an answer can ask again (`take_state`) or repeat
// its call, and learns what happened.
//
// The page made the project of its take `take`, whose copy of the audio is `audio_path`: once that
// copy is flushed and as long as the recording's file, the record says so, and the recording's own
// files and record are removed. Throws FixedFailure when that take does not hold the recording
// (given back, saved with another copy, unknown id), when the copy is not complete, and when the
// record cannot be written (the take then still holds it; the page gives it back).
void recording_saved(shell::App& app, const std::string& id, const std::string& take,
                     const std::filesystem::path& audio_path);
// The page could not make the project of its take: the recording awaits again. Throws FixedFailure
// when that take saved it or no recording has that id; a take given back already is fine.
void return_recording(shell::App& app, const std::string& id, const std::string& take);
// Where the take stands, once no call about the recording is being decided.
TakeState recording_take_state(shell::App& app, const std::string& id, const std::string& take);

// At start, before the cleaner: looks in every day's working folder for the records of an
// earlier run. A recording that was still recording has its captures' headers mended from
// their length and is finished in the background (announced with "record_finish"); a finished
// one whose file is still there awaits its project again. What cannot be recovered stays where
// it is and is told to the first page that takes recordings.
void recover_recordings(shell::App& app);

}  // namespace lexora::audio
