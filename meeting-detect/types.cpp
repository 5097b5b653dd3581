/*
 * Turns each meeting source into its fixed lower-case name and back, with an unknown name giving
 * no source.
 */
#include "meeting-detect/types.hpp"

namespace meeting_detect {

std::string_view source_name(MeetingSource source) {
    switch (source) {
        case MeetingSource::Zoom: return "zoom";
        case MeetingSource::Teams: return "teams";
        case MeetingSource::Meet: return "meet";
    }
    // Reached only by a value outside the three enumerators.
    return "zoom";
}

std::optional<MeetingSource> source_from_name(std::string_view name) {
    if (name == "zoom") return MeetingSource::Zoom;
    if (name == "teams") return MeetingSource::Teams;
    if (name == "meet") return MeetingSource::Meet;
    return std::nullopt;
}

}  // namespace meeting_detect
