#pragma once
// Every wait of meeting detection, in one record. Production values are the defaults; tests may
// install shorter ones before detection starts.
#include <chrono>

#include "meeting-detect/loop.hpp"

namespace lexora {

struct MeetingPromptTimings {
    meeting_detect::DetectorConfig detector{
        std::chrono::milliseconds(500),  // poll interval
        std::chrono::milliseconds(400),  // debounce to recording
        std::chrono::milliseconds(600),  // debounce to idle
        std::chrono::seconds(5),         // debounce to idle while the microphone stays in use
    };
    std::chrono::milliseconds watcher_receive{200};      // the watcher's wait for one event
    std::chrono::milliseconds event_loop_answer{5000};   // the watcher's wait for a window-system answer
};

MeetingPromptTimings meeting_prompt_timings();
void set_meeting_prompt_timings(const MeetingPromptTimings& timings);  // tests

}  // namespace lexora
