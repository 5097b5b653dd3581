#include "src/crash.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include <gtk/gtk.h>

#include "src/app_info.hpp"
#include "src/deployment.hpp"
#include "src/errors.hpp"
#include "src/logging.hpp"
#include "src/process.hpp"
#include "src/signal_stack.hpp"
#include "src/tools.hpp"

extern char** environ;

namespace lexora {

namespace {

std::mutex handle_mutex;
shell::App* handle = nullptr;

std::once_flag attached;
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};

// Everything the handler needs, prepared while it was safe to allocate.
struct Prepared {
    int log_fd = -1;
    bool log_error_line = false;
    char marker[4096] = {};
    char exe[4096] = {};
};
Prepared prepared;

// The thread (kernel id) that handles the process's first fatal signal; 0 until one does.
std::atomic<pid_t> handling_thread{0};
static_assert(std::atomic<pid_t>::is_always_lock_free, "read and written in a signal handler");

// Appends text; never writes past the end.
struct Buffer {
    char* data;
    std::size_t size;
    std::size_t used = 0;
    void put(const char* s) {
        while (*s && used + 1 < size) data[used++] = *s++;
    }
    void put_number(long long v, int min_digits = 1) {
        char digits[24];
        int n = 0;
        bool negative = v < 0;
        unsigned long long u = negative ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
        do {
            digits[n++] = static_cast<char>('0' + u % 10);
            u /= 10;
        } while (u && n < 24);
        while (n < min_digits && n < 24) digits[n++] = '0';
        if (negative && used + 1 < size) data[used++] = '-';
        while (n > 0 && used + 1 < size) data[used++] = digits[--n];
    }
};

// Days since 1970-01-01 to a civil date (pure arithmetic, safe in a signal handler).
void civil_from_days(long long z, long long& y, unsigned& m, unsigned& d) {
    z += 719468;
    long long era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = static_cast<unsigned>(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    y = static_cast<long long>(yoe) + era * 400;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    if (m <= 2) ++y;
}

void on_fatal_signal(int sig, siginfo_t*, void*) {
    const pid_t self = ::gettid();
    pid_t first = 0;
    if (handling_thread.compare_exchange_strong(first, self)) {
        timespec ts{};
        clock_gettime(CLOCK_REALTIME, &ts);
        long long micros = static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
        char line[512];
        std::size_t n = format_crash_line(line, sizeof line, sig, micros);
        if (prepared.log_fd >= 0 && prepared.log_error_line) (void)!::write(prepared.log_fd, line, n);

        if (prepared.marker[0]) {
            int fd = ::open(prepared.marker, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
            if (fd >= 0) {
                char code[32];
                Buffer b{code, sizeof code};
                b.put_number(sig);
                b.put("\n");
                (void)!::write(fd, code, b.used);
                ::close(fd);
            }
        }

        if (prepared.exe[0]) {
            char code[32];
            Buffer b{code, sizeof code};
            b.put_number(sig);
            code[b.used] = '\0';
            pid_t pid = ::fork();
            if (pid == 0) {
                char* argv[] = {prepared.exe, const_cast<char*>(kCrashReportArg), code, nullptr};
                ::execve(prepared.exe, argv, environ);
                ::_exit(127);
            }
        }
    } else if (first != self) {
        // Another thread crashed first (two threads at once, or a second signal sent to the
        // process) and is still writing its line and marker: ending the process here would cut
        // them short. Its handler ends the process; this thread waits for that.
        for (;;) ::pause();
    }
    // End the process the way the signal would have; so too when the handling thread is signalled
    // again (its handler failing), which must not wait for itself.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
}

}  // namespace

void set_app_handle(shell::App* app) {
    std::lock_guard lock(handle_mutex);
    handle = app;
}

shell::App* app_handle() {
    std::lock_guard lock(handle_mutex);
    return handle;
}

std::size_t format_crash_line(char* out, std::size_t size, int code, long long micros) {
    long long secs = micros / 1000000;
    long long days = secs / 86400;
    long long rem = secs % 86400;
    long long y;
    unsigned m, d;
    civil_from_days(days, y, m, d);
    Buffer b{out, size};
    b.put("{\"timestamp\":\"");
    b.put_number(y, 4);
    b.put("-");
    b.put_number(m, 2);
    b.put("-");
    b.put_number(d, 2);
    b.put("T");
    b.put_number(rem / 3600, 2);
    b.put(":");
    b.put_number(rem % 3600 / 60, 2);
    b.put(":");
    b.put_number(rem % 60, 2);
    b.put(".");
    b.put_number(micros % 1000000, 6);
    b.put("Z\",\"level\":\"ERROR\",\"fields\":{\"message\":\"Crash exception code: ");
    b.put_number(code);
    b.put("\"},\"target\":\"lexora::setup\"}\n");
    return b.used;
}

std::filesystem::path crash_marker_path() { return day_temp_dir() / "crash.txt"; }

void attach_crash_handler(shell::App& app) {
    (void)app;
    install_fatal_signal_handlers();
}

void install_fatal_signal_handlers() {
    std::call_once(attached, [] {
        prepared.log_fd = logging::file_descriptor();
        prepared.log_error_line = logging::file_allows(logging::Level::Error, "lexora::setup");
        try {
            std::string marker = crash_marker_path().string();
            if (marker.size() < sizeof prepared.marker) std::memcpy(prepared.marker, marker.c_str(), marker.size() + 1);
        } catch (const std::exception&) {
            // no working folder: the marker is skipped, the rest still works
        }
        std::error_code ec;
        std::string exe = std::filesystem::read_symlink("/proc/self/exe", ec).string();
        if (!ec && exe.size() < sizeof prepared.exe) std::memcpy(prepared.exe, exe.c_str(), exe.size() + 1);

        // An alternate stack, so a stack overflow can still be reported: this thread's here,
        // every other thread's as it starts (src/signal_stack.hpp).
        ensure_alt_signal_stack();

        for (int sig : kSignals) {
            struct sigaction sa {};
            sa.sa_sigaction = on_fatal_signal;
            sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
            // None of them reaches the handling thread by a kill while it works: the kernel gives
            // such a signal to another thread, which waits. A fault of the handler itself is
            // still delivered, with the default action.
            sigemptyset(&sa.sa_mask);
            for (int blocked : kSignals) sigaddset(&sa.sa_mask, blocked);
            ::sigaction(sig, &sa, nullptr);
        }
    });
}

std::string percent_encode(std::string_view text) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string crash_report_url(const std::string& code) {
    std::string base = require_deployment_setting("LEXORA_BUG_REPORT_URL");
    std::string assignee = deployment_setting("LEXORA_BUG_REPORT_ASSIGNEE").value_or("");
    std::string body = app_info() + "\n\n" + code;
    return base + "?assignees=" + percent_encode(assignee) + "&labels=bug&projects=&template=bug_report.yaml" +
           "&title=App+reports+bug&logs=" + percent_encode(body);
}

int run_crash_reporter(const std::string& code) {
    // Started from the crashed thread's signal handler, the reporter inherits that thread's mask
    // (GLib and runtime threads block every signal) and any ignored signal: then TERM, INT and HUP
    // would never end it. It ends on them like any window.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) ::signal(sig, SIG_DFL);
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    for (char c : code)
        if (!std::isdigit(static_cast<unsigned char>(c)) && c != '-') return 2;
    if (!gtk_init_check(nullptr, nullptr)) return 0;  // no display: nobody to tell
    GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_ERROR, GTK_BUTTONS_NONE, "%s",
                                               "App crashed with error. Please register to Github and then click report.");
    gtk_window_set_title(GTK_WINDOW(dialog), "Lexora AI Crashed");
    gtk_dialog_add_button(GTK_DIALOG(dialog), "Report", GTK_RESPONSE_ACCEPT);
    gint response = gtk_dialog_run(GTK_DIALOG(dialog));
    gtk_widget_destroy(dialog);
    if (response != GTK_RESPONSE_ACCEPT) return 0;
    try {
        spawn_detached({"xdg-open", crash_report_url(code)});
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot open the bug report: %s\n", e.what());
        return 1;
    }
    return 0;
}

}  // namespace lexora
