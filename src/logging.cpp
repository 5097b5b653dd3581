/*
 * Filters log events and writes them as JSON lines to a file and as coloured text to standard
 * output. install builds an Outputs and publishes it by swapping a shared pointer atomically; the
 * readers load that pointer once per call, so they need no install_mutex and see one consistent
 * pair of filters. The log macros ask enabled before they format a message, and write then decides
 * again for each output. init_logging ties this together: it takes the filter texts from the
 * environment, names the day's file and calls install.
 */
#include "src/logging.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>

#include "shell/app.hpp"
#include "shell/json.hpp"
#include "src/errors.hpp"

namespace lexora {
namespace logging {

namespace {

// One installed configuration, not changed after it is published. max is the more verbose of the
// two filters' levels and lets enabled refuse an event without walking the directives.
struct Outputs {
    int file_fd = -1;
    Filter file_filter;
    Filter console_filter;
    Level max = Level::Off;
};

std::mutex install_mutex;
std::shared_ptr<const Outputs> outputs;  // read with atomic_load

// Case does not matter. An unknown word gives nothing, which lets Filter::parse try it as a target
// instead.
std::optional<Level> parse_level(std::string_view word) {
    std::string w;
    for (char c : word) w += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (w == "error") return Level::Error;
    if (w == "warn") return Level::Warn;
    if (w == "info") return Level::Info;
    if (w == "debug") return Level::Debug;
    if (w == "trace") return Level::Trace;
    if (w == "off") return Level::Off;
    return std::nullopt;
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool valid_utf8(std::string_view s) {
    for (std::size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        // n is the number of continuation bytes the lead byte announces: 0x41 gives 0, 0xC3 gives
        // 1, 0xE2 gives 2 and 0xF0 gives 3. A byte that cannot start a sequence, such as 0x80,
        // gives -1.
        int n = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // Refuses a sequence cut off by the end of the text: with 0xC3 as the last of three bytes,
        // i is 2, n is 1 and 2 + 1 reaches the size.
        if (n < 0 || i + n >= s.size() + (n == 0)) return false;
        for (int k = 1; k <= n; ++k)
            if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
        i += n + 1;
    }
    return true;
}

// A module path such as "lexora::cloud": letters, digits, "_" and "::" separators.
bool is_target(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != ':' && c != '-') return false;
    return true;
}

long long now_micros() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

const char* colour(Level level) {
    switch (level) {
        case Level::Error: return "\x1b[31m";
        case Level::Warn: return "\x1b[33m";
        case Level::Info: return "\x1b[32m";
        case Level::Debug: return "\x1b[34m";
        default: return "\x1b[35m";
    }
}

// write may take just part of the line or be interrupted by a signal, so it is repeated until
// nothing is left.
void write_all(int fd, const std::string& line) {
    const char* p = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;  // a failed line is lost, logging goes on
        p += n;
        left -= static_cast<std::size_t>(n);
    }
}

}  // namespace

const char* level_name(Level level) {
    switch (level) {
        case Level::Error: return "ERROR";
        case Level::Warn: return "WARN";
        case Level::Info: return "INFO";
        case Level::Debug: return "DEBUG";
        case Level::Trace: return "TRACE";
        default: return "OFF";
    }
}

// Splits at commas and skips the parts it cannot use. "info,lexora::cloud=debug" gives INFO for
// any target and DEBUG for lexora::cloud. A part without "=" is read as a level first and as a
// target second, so a bare "debug" is a level.
Filter Filter::parse(std::string_view text) {
    Filter f;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        std::string_view part = trim(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (!part.empty()) {
            auto eq = part.find('=');
            if (eq == std::string_view::npos) {
                if (auto level = parse_level(part)) f.directives_.emplace_back("", *level);
                else if (is_target(part))
                    f.directives_.emplace_back(std::string(part), Level::Trace);  // a bare target enables everything
            } else {
                std::string_view target = trim(part.substr(0, eq));
                if (auto level = parse_level(trim(part.substr(eq + 1))); level && is_target(target))
                    f.directives_.emplace_back(std::string(target), *level);
            }
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    // Without this, a text with no usable part would leave the list empty, and allows would refuse
    // every event.
    if (f.directives_.empty()) f.directives_.emplace_back("", Level::Error);
    return f;
}

// Targets match by plain text prefix, so "lexora=DEBUG" covers "lexora::keepawake" too. Between
// directives of equal length the later one wins. An event passes when its level number is not
// above the chosen one: with that filter Info (3) passes and Trace (5) does not.
bool Filter::allows(Level level, std::string_view target) const {
    const std::pair<std::string, Level>* best = nullptr;
    for (auto& d : directives_) {
        if (target.substr(0, d.first.size()) != d.first) continue;
        if (!best || d.first.size() >= best->first.size()) best = &d;
    }
    return best && level != Level::Off && static_cast<int>(level) <= static_cast<int>(best->second);
}

Level Filter::max_level() const {
    Level max = Level::Off;
    for (auto& d : directives_)
        if (static_cast<int>(d.second) > static_cast<int>(max)) max = d.second;
    return max;
}

std::string file_filter_text() {
    const char* v = std::getenv(kFilterVariable);
    if (v && valid_utf8(v)) return v;
    return kDefaultFileFilter;
}

std::optional<std::string> console_filter_text() {
    const char* v = std::getenv(kFilterVariable);
    if (v && valid_utf8(v)) return std::string(v);
    return std::nullopt;
}

std::string utc_timestamp(long long micros) {
    // 1500000 splits into 1 second and 500000 microseconds and gives 1970-01-01T00:00:01.500000Z.
    std::time_t secs = static_cast<std::time_t>(micros / 1000000);
    std::tm tm{};
    gmtime_r(&secs, &tm);
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                  tm.tm_hour, tm.tm_min, tm.tm_sec, micros % 1000000);
    return buf;
}

std::string json_line(Level level, std::string_view target, const std::string& message, long long micros) {
    shell::ordered_json line;
    line["timestamp"] = utc_timestamp(micros);
    line["level"] = level_name(level);
    line["fields"] = shell::ordered_json{{"message", message}};
    line["target"] = std::string(target);
    // Invalid UTF-8 is replaced instead of making dump throw, and line feeds inside the message
    // are escaped, so an event stays on one line.
    return line.dump(-1, ' ', false, shell::json::error_handler_t::replace);
}

void install(const std::filesystem::path& file, const std::string& file_filter, const std::string& console_filter) {
    int fd = -1;
    if (!file.empty()) {
        // Opened before anything is published, so a failure leaves the current outputs in place.
        // O_APPEND puts each write at the end of the file, and O_CLOEXEC keeps the descriptor out
        // of programs the process executes.
        fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd < 0) throw Error("failed to open file at " + file.string()).caused_by(std::strerror(errno));
    }
    auto o = std::make_shared<Outputs>();
    o->file_fd = fd;
    o->file_filter = Filter::parse(file_filter);
    o->console_filter = Filter::parse(console_filter);
    o->max = std::max(o->file_filter.max_level(), o->console_filter.max_level(),
                      [](Level a, Level b) { return static_cast<int>(a) < static_cast<int>(b); });
    std::lock_guard lock(install_mutex);
    auto old = std::atomic_exchange(&outputs, std::shared_ptr<const Outputs>(o));
    (void)old;  // the old file stays open: a line being written through it must not hit a reused descriptor
}

void uninstall() {
    std::lock_guard lock(install_mutex);
    std::atomic_store(&outputs, std::shared_ptr<const Outputs>());
}

int file_descriptor() {
    auto o = std::atomic_load(&outputs);
    return o ? o->file_fd : -1;
}

bool file_allows(Level level, std::string_view target) {
    auto o = std::atomic_load(&outputs);
    return o && o->file_filter.allows(level, target);
}

bool enabled(Level level, std::string_view target) {
    auto o = std::atomic_load(&outputs);
    if (!o || static_cast<int>(level) > static_cast<int>(o->max)) return false;
    return o->file_filter.allows(level, target) || o->console_filter.allows(level, target);
}

void write(Level level, std::string_view target, const std::string& message, const char* file, int line) {
    // Holding the shared pointer keeps this configuration alive until the line is written, even if
    // install swaps in another one meanwhile.
    auto o = std::atomic_load(&outputs);
    if (!o) return;
    // Taken once, so both outputs show the same time for the event.
    long long micros = now_micros();
    if (o->file_fd >= 0 && o->file_filter.allows(level, target))
        write_all(o->file_fd, json_line(level, target, message, micros) + "\n");
    if (o->console_filter.allows(level, target)) {
        std::string text = utc_timestamp(micros) + " " + colour(level) + level_name(level) + "\x1b[0m \x1b[2m" +
                           std::string(target) + ":\x1b[0m " + file + ":" + std::to_string(line) + ": " + message + "\n";
        write_all(STDOUT_FILENO, text);
    }
}

}  // namespace logging

std::string log_file_name_for_today() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    // The local date names the file, while the timestamps inside it are UTC.
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "log_%Y-%m-%d.txt", &tm);
    return buf;
}

// Compares the shape alone, character by character: "log_2024-01-31.txt" passes,
// "log_2024-1-31.txt" fails on its length. The calendar is not consulted, so a month of 13 passes
// as well.
bool is_log_file_name(std::string_view name) {
    constexpr std::string_view kShape = "log_0000-00-00.txt";  // 0: any digit
    if (name.size() != kShape.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        bool digit = name[i] >= '0' && name[i] <= '9';
        if (kShape[i] == '0' ? !digit : name[i] != kShape[i]) return false;
    }
    return true;
}

std::filesystem::path logs_folder(shell::App& app) { return app.paths().config; }

std::filesystem::path log_file_path(shell::App& app) { return logs_folder(app) / log_file_name_for_today(); }

void init_logging(shell::App& app) {
    std::string console = logging::console_filter_text().value_or("");
    std::string file_filter = logging::file_filter_text();
    std::filesystem::path path = log_file_path(app);
    try {
        logging::install(path, file_filter, console);
    } catch (const Error&) {
        // The console still shows what goes wrong; the caller says why the file is missing.
        logging::install({}, file_filter, console);
        throw;
    }
    // Logged after install, since earlier events are dropped. Under the default filter
    // "lexora=DEBUG" both lines reach the file.
    LOG_DEBUG("lexora::logging", "LEVEL {}", file_filter);
    LOG_DEBUG("lexora::logging", "Setup logging to file at {}", path.string());
}

}  // namespace lexora
