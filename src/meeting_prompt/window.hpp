#pragma once
// The prompt window "meeting-prompt": its creation, placement at the top right of the monitor
// under the pointer, showing, and the "meeting-prompt-state" event.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/app.hpp"
#include "src/meeting_prompt/state.hpp"

namespace lexora {

inline constexpr const char* kMeetingPromptLabel = "meeting-prompt";
inline constexpr const char* kMeetingPromptEvent = "meeting-prompt-state";
inline constexpr double kPromptWidth = 304, kPromptHeight = 152;  // logical pixels
inline constexpr double kPromptMargin = 20;                       // logical pixels from the edges
inline constexpr int kMainWindowOffset = 20;                      // physical pixels (no monitor)

shell::WindowOptions meeting_prompt_window_options();

// Failures of these are thrown as PromptStateError with the shell's text.
void create_meeting_prompt_window(shell::App& app);
void ensure_meeting_prompt_window(shell::App& app);

// Where window-system questions are answered: directly (the caller runs on the event loop) or by
// posting them to the event loop and waiting for the answer (the watcher).
enum class EventLoopAccess { Direct, Post };

// Pure placement rules.
int to_physical_coordinate(double value);  // nearest integer, halves away from zero; clamped; NaN: 0
std::pair<int, int> prompt_position_on(const shell::Monitor& monitor);
// The monitor containing the point, else the one marked primary, else none.
std::optional<shell::Monitor> monitor_for_point(const std::vector<shell::Monitor>& monitors,
                                                const std::optional<std::pair<int, int>>& point);

void position_meeting_prompt(shell::App& app, const std::string& label, EventLoopAccess access);
void show_meeting_prompt(shell::App& app, const std::string& label);
shell::json meeting_prompt_payload(MeetingSource source);  // {"source":"zoom"}
void emit_meeting_prompt_state(shell::App& app, MeetingSource source);

// What the prompt offers now; throws PromptStateError when the state is missing or poisoned.
std::optional<MeetingSource> prompted_meeting_source(shell::App& app);

}  // namespace lexora
