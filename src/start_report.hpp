#pragma once
// What a start says when something goes wrong: a step that failed while the start went on, or the
// reason a start ends. It is never said on the standard error stream alone: it goes to the log
// (once logging runs) and, in the desktop, to the user, in a message box on the display or a
// notification without one. A full disk, a lock file that cannot be written, a folder that cannot
// be made: the application still opens, and says what it could not do.
#include <filesystem>
#include <string>
#include <vector>

namespace lexora {

// Who starts, for the message box and the notification, and whether it is a desktop start (the
// browser front end's user reads the standard error stream and the log).
void set_start_identity(std::string product_name, std::string identifier, bool desktop);

// A start-up step that failed while the start goes on: written to the standard error stream now,
// logged now or once logging runs, and kept for the desktop's user. Once the start is over (see
// show_start_problems) a failure noted here is written and logged only.
void note_start_problem(const std::string& text);
std::vector<std::string> start_problems();
// Logs what was noted before logging ran; called once it runs.
void log_start_problems();
// Ends the start's report: in the desktop, shows what was noted in one message box beside the
// window (or a notification). On the main thread, once the window exists.
void show_start_problems();

// Ends a start that cannot go on with `status`: the message goes to the standard error stream, to
// the log (today's file in `log_folder` when logging does not run yet and that folder exists) and,
// in the desktop, to the user, whose message box is answered before the process ends. An empty
// title says that the product could not start.
[[noreturn]] void end_start(const std::string& title, const std::string& message, int status,
                            const std::filesystem::path& log_folder = {});

}  // namespace lexora
