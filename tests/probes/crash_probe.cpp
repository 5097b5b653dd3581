// A test program that crashes on purpose, with the program's own crash handling installed: it
// overflows the stack of a thread that is not the main thread. Not part of the application.
//
//   crash_probe <log file> std-thread|glib-thread   crash on a thread of that kind
//   crash_probe --crash-report <code>                 the reporter the handler starts: writes
//                                                     "<code>" to $TMPDIR/reporter-started
#include <glib.h>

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
    if (argc != 3) return 2;
    lexora::logging::install(argv[1], "lexora=DEBUG", "");
    lexora::install_fatal_signal_handlers();
    std::string kind = argv[2];
    if (kind == "std-thread") {
        std::thread([] { overflow(1); }).join();
    } else if (kind == "glib-thread") {
        GThread* t = g_thread_new("probe", [](gpointer) -> gpointer { return GINT_TO_POINTER(overflow(1)); }, nullptr);
        g_thread_join(t);
    } else {
        return 2;
    }
    return 1;  // not reached
}
