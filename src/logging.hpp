#pragma once
// Structured logging: events with a level, a target (the module path) and a message, written as
// JSON lines to the day's log file and as readable lines to standard output, each output with
// its own filter. Events raised before init_logging are dropped.
#include <fmt/format.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace shell {
class App;
}

namespace lexora {

class Error;

namespace logging {

enum class Level { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

const char* level_name(Level level);  // "ERROR", "WARN", ...

// A list of directives: "level" or "target=level", comma separated. The most specific (longest)
// matching target prefix decides; no match drops the event; no valid directive at all means
// ERROR for every target.
class Filter {
public:
    static Filter parse(std::string_view text);
    bool allows(Level level, std::string_view target) const;
    Level max_level() const;

private:
    std::vector<std::pair<std::string, Level>> directives_;  // empty target = any
};

// The filter texts: the environment variable when set and valid UTF-8 (even empty), else the defaults.
inline constexpr const char* kFilterVariable = "LEXORA_LOG";
inline constexpr const char* kDefaultFileFilter = "lexora=DEBUG";
std::string file_filter_text();
std::optional<std::string> console_filter_text();  // none: ERROR only

// Installs both outputs; the file is opened for appending (created when missing), and an empty
// path leaves the file output out. Throws lexora::Error "failed to open file at {}" when the file
// cannot be opened.
void install(const std::filesystem::path& file, const std::string& file_filter, const std::string& console_filter);
// Removes the outputs (tests only).
void uninstall();
// The open log file's descriptor (-1 before install) and whether the file output takes an event;
// for the crash handler, which may not format through the logger.
int file_descriptor();
bool file_allows(Level level, std::string_view target);

bool enabled(Level level, std::string_view target);
void write(Level level, std::string_view target, const std::string& message, const char* file, int line);

// The JSON line of an event, without the final line feed (exposed for tests).
std::string json_line(Level level, std::string_view target, const std::string& message, long long unix_micros);
std::string utc_timestamp(long long unix_micros);  // 2026-12-13T21:15:00.123456Z

}  // namespace logging

// The configuration folder (where the log files live) and today's log file.
std::filesystem::path logs_folder(shell::App& app);
std::filesystem::path log_file_path(shell::App& app);
std::string log_file_name_for_today();
// Whether `name` has the form of a log file's name, "log_<YYYY-MM-DD>.txt" (any day's).
bool is_log_file_name(std::string_view name);

// Sets up logging for the process. Throws lexora::Error when the log file cannot be opened; the
// console output is installed all the same.
void init_logging(shell::App& app);

}  // namespace lexora

#define LEXORA_LOG(level, target, ...)                                                                 \
    do {                                                                                               \
        if (::lexora::logging::enabled(level, target))                                                 \
            ::lexora::logging::write(level, target, ::fmt::format(__VA_ARGS__), __FILE__, __LINE__);   \
    } while (0)
#define LOG_ERROR(target, ...) LEXORA_LOG(::lexora::logging::Level::Error, target, __VA_ARGS__)
#define LOG_WARN(target, ...) LEXORA_LOG(::lexora::logging::Level::Warn, target, __VA_ARGS__)
#define LOG_INFO(target, ...) LEXORA_LOG(::lexora::logging::Level::Info, target, __VA_ARGS__)
#define LOG_DEBUG(target, ...) LEXORA_LOG(::lexora::logging::Level::Debug, target, __VA_ARGS__)
#define LOG_TRACE(target, ...) LEXORA_LOG(::lexora::logging::Level::Trace, target, __VA_ARGS__)
