// A test program that crashes on purpose, with the program's own crash handling installed: it
// overflows the stack of a thread that is not the main thread. Not part of the application.
//
//   crash_probe <log file> std-thread|glib-thread   crash on a thread of that kind
//   crash_probe <log file> two-threads <gate>       crash on one thread, and on a second one once
//                                                     <gate> (a named pipe) reads to its end
//   crash_probe --crash-report <code>                 the reporter the handler starts: writes
//                                                     "<code>" to $TMPDIR/reporter-started
#include <glib.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "src/crash.hpp"
#include "src/logging.hpp"
#include "shell/paths.hpp"

namespace {

// Each level keeps a buffer alive across the call, so neither inlining nor a tail call saves it.
[[gnu::noinline]] int overflow(volatile int depth) {
    volatile char frame[4096];
    frame[depth % sizeof frame] = static_cast<char>(depth);
    if (depth < 0) return 0;
    return overflow(depth + 1) + frame[0];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], lexora::kCrashReportArg) == 0) {
        std::ofstream(shell::temp_dir() / "reporter-started") << argv[2];
        return 0;
    }
    if (argc != 3 && argc != 4) return 2;
    lexora::logging::install(argv[1], "lexora=DEBUG", "");
    lexora::install_fatal_signal_handlers();
    std::string kind = argv[2];
    if (kind == "std-thread") {
        std::thread([] { overflow(1); }).join();
    } else if (kind == "two-threads" && argc == 4) {
        std::thread second([gate = argv[3]] {
            int fd = ::open(gate, O_RDONLY | O_CLOEXEC);
            char byte;
            while (fd >= 0 && ::read(fd, &byte, 1) > 0) {
            }
            overflow(1);
        });
        std::thread([] { overflow(1); }).join();
        second.join();
    } else if (kind == "glib-thread") {
        GThread* t = g_thread_new("probe", [](gpointer) -> gpointer { return GINT_TO_POINTER(overflow(1)); }, nullptr);
        g_thread_join(t);
    } else {
        return 2;
    }
    return 1;  // not reached
}
