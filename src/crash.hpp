#pragma once
// Crash handling. A fatal signal is handled on an alternate stack with async-signal-safe work
// only: a pre-formatted ERROR line goes to the log file, the crash marker "crash.txt" is written
// into the day's working folder, and a fresh process of the application is started to tell the
// user (a dialog whose "Report" button opens a pre-filled bug report); then the signal is raised
// again so the process ends as it would have. A fatal signal on another thread meanwhile waits for
// that end rather than cutting the handler short.
#include <filesystem>
#include <string>
#include <string_view>

namespace shell {
class App;
}

namespace lexora {

// The slot through which crash reporting reaches the shell.
void set_app_handle(shell::App* app);
shell::App* app_handle();

// Installs the handlers once per process; later calls do nothing.
void attach_crash_handler(shell::App& app);
// The same for a program without an application handle (the crash test probe). The log file
// must be installed first.
void install_fatal_signal_handlers();

// The argument that starts the crash reporter process: `lexora --crash-report <code>`.
inline constexpr const char* kCrashReportArg = "--crash-report";
// Shows the crash dialog and opens the report address when the user presses "Report".
int run_crash_reporter(const std::string& code);

// Every byte but A-Z a-z 0-9 - . _ ~ as %XX (upper-case hex).
std::string percent_encode(std::string_view text);
// The report address for a crash code: the configured new-issue address with the six query
// parameters. Throws lexora::Error when the address is not configured.
std::string crash_report_url(const std::string& code);

// "crash.txt" in today's working folder.
std::filesystem::path crash_marker_path();

// The JSON log line for a crash, formatted without allocation (exposed for tests).
// Writes at most `size` bytes into `out` and returns the length.
std::size_t format_crash_line(char* out, std::size_t size, int code, long long unix_micros);

}  // namespace lexora
