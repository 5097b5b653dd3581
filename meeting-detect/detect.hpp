#pragma once
// One detection pass: who records from a microphone now, and does that make a meeting?
// The platform is reached through a probe so the pass can run against recorded data in tests.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "meeting-detect/classify.hpp"
#include "meeting-detect/types.hpp"

namespace meeting_detect {

struct DetectionResult {
    bool recording = false;
    std::optional<MeetingSource> source;
    bool microphone_in_use = false;  // at least one candidate was found
    bool browser_in_use = false;     // at least one candidate classifies as Browser
    bool operator==(const DetectionResult&) const = default;
};

struct ProcessEntry {
    std::uint32_t pid = 0;
    std::string exe_path;
};

// What a pass asks of the platform.
class DetectorProbe {
public:
    virtual ~DetectorProbe() = default;
    // The applications recording from a microphone now, one per application.
    virtual std::vector<AppCandidate> microphone_apps() = 0;
    // The running processes with their executable paths.
    virtual std::vector<ProcessEntry> processes() = 0;
    // Walks the visible top-level windows. For each window, `wanted` is asked with its owning
    // process id before its title is read; a wanted window with a non-empty title is passed to
    // `visit` (pid, title), and the walk stops when `visit` answers true.
    virtual void for_each_window(const std::function<bool(std::uint32_t pid)>& wanted,
                                 const std::function<bool(std::uint32_t pid, const std::string& title)>& visit) = 0;
};

DetectionResult detect_once(DetectorProbe& probe, bool check_browsers);

// Equality of two paths ignoring ASCII case (lengths must match).
bool same_path_ignoring_ascii_case(const std::string& a, const std::string& b);

}  // namespace meeting_detect
