#pragma once
// The watcher thread "meeting-prompt": starts the detector, turns its settled states into prompt
// state changes and shows or hides the prompt window.
#include <memory>
#include <thread>

#include "meeting-detect/channel.hpp"
#include "shell/app.hpp"
#include "src/meeting_prompt/state.hpp"

namespace lexora {

// The stop channel and thread of a running watcher. Releasing it stops the watcher and waits
// for its end, like stop_meeting_detector; never release one on the event-loop thread (use
// stop_meeting_detector_later there).
class MeetingDetectorHandle {
public:
    MeetingDetectorHandle(meeting_detect::Sender<meeting_detect::Stop> stop, std::thread thread);
    ~MeetingDetectorHandle();
    MeetingDetectorHandle(const MeetingDetectorHandle&) = delete;
    MeetingDetectorHandle& operator=(const MeetingDetectorHandle&) = delete;

    // Sends the stop message (a failed send is ignored).
    void signal();
    // Waits for the thread's end (a thread that ended through a fault counts as ended).
    void join();
    // Lets the thread end on its own without waiting for it.
    void abandon();

private:
    meeting_detect::Sender<meeting_detect::Stop> stop_;
    std::thread thread_;
};

// Starts the watcher unless one runs. Throws PromptStateError ("meeting prompt runtime is not
// initialized", the poisoned-lock text, or the thread-start error text).
void start_meeting_detector(shell::App& app);
// Signals the watcher and waits for its end; never on the event-loop thread.
void stop_meeting_detector(std::unique_ptr<MeetingDetectorHandle> handle);
// Signals the watcher now and leaves the wait for its end to a short-lived thread of its own.
void stop_meeting_detector_later(std::unique_ptr<MeetingDetectorHandle> handle);

// The body of the thread "meeting-prompt".
void run_meeting_prompt_watcher(shell::App& app, meeting_detect::Receiver<meeting_detect::Stop> stop);

// The watcher's show sequence for one source (exposed for tests).
void run_show_sequence(shell::App& app, MeetingSource source);

}  // namespace lexora
