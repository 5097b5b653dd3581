#pragma once
// Shared value types of the meeting detector: the services it recognises and the settled state
// it reports to its owner.
#include <optional>
#include <string>
#include <string_view>

namespace meeting_detect {

enum class MeetingSource { Zoom, Teams, Meet };

// "zoom", "teams", "meet".
std::string_view source_name(MeetingSource source);
std::optional<MeetingSource> source_from_name(std::string_view name);

// What the detector reports: recording with a source, or not recording with none.
struct MeetingState {
    bool recording = false;
    std::optional<MeetingSource> source;
    bool operator==(const MeetingState&) const = default;
};

}  // namespace meeting_detect
