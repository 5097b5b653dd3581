#pragma once
// Alternate signal stacks for every thread.
//
// The crash handler runs on an alternate stack so that it still runs when a thread has overflowed
// its own stack. Such a stack is a per-thread setting: a thread without one dies of a stack
// overflow silently, with no log line, no marker and no reporter. This module gives each thread
// of the process its own stack as the thread starts, by wrapping pthread_create for the whole
// process: the threads we start (std::thread, the shell's runtime, the HTTP server's workers) and
// the threads libraries start for us (GLib, libcurl, PulseAudio) all begin through it. Threads the
// C library starts internally (without pthread_create) are not covered; the program starts none
// that run its code.

namespace lexora {

// Gives the calling thread an alternate signal stack unless it has one; freed when the thread
// ends. Safe to call more than once.
void ensure_alt_signal_stack();

}  // namespace lexora
