// Service "process": exit {code?} → ends the application with the code (default 0);
// restart → starts the program again with the same arguments once this process has ended
// (the new start would otherwise hand its arguments to this instance), then exits with 0.
#include <signal.h>
#include <sys/types.h>
#include <time.h>
#include <unistd.h>

#include <climits>
#include <fstream>

#include "shell/desktop_entry.hpp"
#include "shell/services/register.hpp"
#include "shell/services/service.hpp"

namespace shell::services {

namespace {

std::vector<std::string> own_argv() {
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    std::vector<std::string> out;
    std::string arg;
    while (std::getline(in, arg, '\0')) out.push_back(arg);
    return out;
}

// Forks a watcher that waits for this process to end and then runs the program again.
void restart_after_exit() {
    std::string exe;
    try {
        exe = current_executable().string();
    } catch (const std::exception&) {
        throw ServiceError("cannot restart: the program's path is unknown");
    }
    std::vector<std::string> args = own_argv();
    if (args.empty()) args.push_back(exe);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t parent = getpid();
    pid_t pid = fork();
    if (pid < 0) throw ServiceError("cannot restart: fork failed");
    if (pid == 0) {
        // Only async-signal-safe calls from here on.
        setsid();
        timespec pause{0, 50 * 1000 * 1000};
        for (int i = 0; i < 1200 && (kill(parent, 0) == 0 && getppid() == parent); ++i) nanosleep(&pause, nullptr);
        execv(exe.c_str(), argv.data());
        _exit(127);
    }
}

}  // namespace

void register_process_service(App& app) {
    // Fixes the program's path now, before an update can replace the file.
    try {
        (void)current_executable();
    } catch (const std::exception&) {
        // restart reports it
    }
    Service s("process");
    s.op("exit", [](Call& c) -> json {
        std::int64_t code = 0;
        const json& a = c.args();
        if (a.is_object() && a.contains("code") && !a["code"].is_null()) {
            if (!a["code"].is_number_integer()) invalid_arg(c, "code", "invalid type: expected an integer");
            code = a["code"].get<std::int64_t>();
        }
        c.app.exit(static_cast<int>(code));
        return nullptr;
    });
    s.op("restart", [](Call& c) -> json {
        restart_after_exit();
        c.app.exit(0);
        return nullptr;
    });
    s.install(app);
}

}  // namespace shell::services
