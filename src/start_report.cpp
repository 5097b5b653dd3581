/*
 * Collects what goes wrong during a start and passes it to the standard error stream, the log and
 * the desktop's user. Problems gather in one shared, mutex-guarded report until
 * show_start_problems closes it, after which new ones are no longer stored. end_start is the other
 * way out: it reports a single fatal message and ends the process.
 */
#include "src/start_report.hpp"

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "shell/desktop/user_message.hpp"
#include "src/logging.hpp"

namespace lexora {

namespace {

constexpr const char* kTarget = "lexora::setup";

struct StartReport {
    // Guards every field below. It is not recursive, so code running under it must not call back
    // into a function here that locks it.
    std::mutex mutex;
    std::string product_name = "Lexora AI";
    std::string identifier;
    bool desktop = false;
    std::vector<std::string> problems;
    std::size_t logged = 0;  // how many of them the log has
    bool started = false;    // the start is over: what comes later is logged only
};

StartReport& report() {
    // Built on first use, so a problem can be noted however early in the process it occurs.
    static StartReport r;
    return r;
}

bool logging_runs() { return logging::enabled(logging::Level::Error, kTarget); }

void say_on_stderr(const std::string& text) {
    std::fprintf(stderr, "%s\n", text.c_str());
    std::fflush(stderr);
}

// A start that ends before logging runs still leaves its reason in today's log, when the
// configuration folder is there (nothing is created for it).
void log_where_possible(const std::string& message, const std::filesystem::path& log_folder) {
    std::error_code ec;
    // The error_code overload makes an unreadable folder count as absent instead of throwing.
    // Logging that already runs is left as it is.
    if (!logging_runs() && !log_folder.empty() && std::filesystem::is_directory(log_folder, ec)) {
        try {
            // The standard error stream has the message already: the console copy stays off.
            logging::install(log_folder / log_file_name_for_today(), logging::file_filter_text(), "off");
        } catch (const std::exception&) {
        }
    }
    LOG_ERROR(kTarget, "{}", message);
}

std::string bulleted(const std::vector<std::string>& lines) {
    std::string text;
    // "a" and "b" give "• a", a line feed, then "• b"; there is no trailing line feed.
    for (const std::string& line : lines) text += (text.empty() ? "• " : "\n• ") + line;
    return text;
}

}  // namespace

void set_start_identity(std::string product_name, std::string identifier, bool desktop) {
    StartReport& r = report();
    std::lock_guard lock(r.mutex);
    // An empty name keeps the default, so message titles always have a product to name.
    if (!product_name.empty()) r.product_name = std::move(product_name);
    r.identifier = std::move(identifier);
    r.desktop = desktop;
}

void note_start_problem(const std::string& text) {
    say_on_stderr(text);
    StartReport& r = report();
    std::lock_guard lock(r.mutex);
    if (r.started) {
        LOG_ERROR(kTarget, "{}", text);
        return;
    }
    r.problems.push_back(text);
    if (logging_runs()) {
        LOG_ERROR(kTarget, "{}", text);
        r.logged = r.problems.size();
    }
}

std::vector<std::string> start_problems() {
    StartReport& r = report();
    std::lock_guard lock(r.mutex);
    return r.problems;
}

void log_start_problems() {
    StartReport& r = report();
    std::lock_guard lock(r.mutex);
    // Returning early leaves the index untouched, so a later call can still log these entries.
    if (!logging_runs()) return;
    for (; r.logged < r.problems.size(); ++r.logged) LOG_ERROR(kTarget, "{}", r.problems[r.logged]);
}

void show_start_problems() {
    shell::UserMessage message;
    {
        StartReport& r = report();
        std::lock_guard lock(r.mutex);
        if (r.started) return;
        // Set before the desktop check, so the report closes for a browser start or an empty list
        // too, and a second call shows nothing.
        r.started = true;
        if (!r.desktop || r.problems.empty()) return;
        message = {r.product_name, r.identifier, r.product_name + " is running, but not everything went well at its start",
                   bulleted(r.problems)};
    }
    // Shown after the lock is released: other threads can note problems while the message is up.
    shell::tell_desktop_user(message, false);
}

void end_start(const std::string& title, const std::string& message, int status, const std::filesystem::path& log_folder) {
    // The stream and the log come before the box, so the reason is already recorded while the user
    // has yet to answer.
    say_on_stderr(message);
    log_where_possible(message, log_folder);
    shell::UserMessage box;
    bool desktop;
    {
        StartReport& r = report();
        std::lock_guard lock(r.mutex);
        desktop = r.desktop;
        box = {r.product_name, r.identifier, title.empty() ? r.product_name + " could not start" : title, message};
    }
    if (desktop) shell::tell_desktop_user(box, true);
    std::fflush(stdout);
    // _Exit runs no static destructors or atexit handlers and need not flush stdio, hence the
    // explicit flush of stdout above; stderr was flushed when the message was written.
    std::_Exit(status);
}

}  // namespace lexora
