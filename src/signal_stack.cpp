#include "src/signal_stack.hpp"

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <new>

namespace lexora {

namespace {

// Enough for the crash handler (formatting, open, write, fork) with a wide margin.
constexpr std::size_t kAltStackSize = 64 * 1024;

// The calling thread's own stack, released as the thread ends.
struct ThreadAltStack {
    void* mapping = nullptr;
    std::size_t length = 0;
    ~ThreadAltStack() {
        if (!mapping) return;
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        ::munmap(mapping, length);
    }
};
thread_local ThreadAltStack thread_alt_stack;

}  // namespace

void ensure_alt_signal_stack() {
    if (thread_alt_stack.mapping) return;
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE)) return;  // set by someone else
    std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    std::size_t length = kAltStackSize + page;
    void* mapping = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (mapping == MAP_FAILED) return;  // the thread runs on, only unprotected
    ::mprotect(mapping, page, PROT_NONE);  // a guard page: an overflowing handler faults instead of corrupting
    stack_t ss{};
    ss.ss_sp = static_cast<char*>(mapping) + page;
    ss.ss_size = kAltStackSize;
    if (::sigaltstack(&ss, nullptr) != 0) {
        ::munmap(mapping, length);
        return;
    }
    thread_alt_stack.mapping = mapping;
    thread_alt_stack.length = length;
}

}  // namespace lexora

// ---- every thread start of the process ----
//
// The executable's pthread_create comes first in symbol lookup, so the C++ runtime and every
// shared library start their threads through it (the build exports it from the executable).

namespace {

using StartRoutine = void* (*)(void*);
using CreateFunction = int (*)(pthread_t*, const pthread_attr_t*, StartRoutine, void*);

struct ThreadStart {
    StartRoutine routine;
    void* arg;
};

void* start_with_alt_stack(void* p) {
    ThreadStart start = *static_cast<ThreadStart*>(p);
    delete static_cast<ThreadStart*>(p);
    lexora::ensure_alt_signal_stack();
    return start.routine(start.arg);
}

CreateFunction real_pthread_create() {
    static CreateFunction real = [] {
        void* f = ::dlvsym(RTLD_NEXT, "pthread_create", "GLIBC_2.34");
        if (!f) f = ::dlsym(RTLD_NEXT, "pthread_create");
        return reinterpret_cast<CreateFunction>(f);
    }();
    return real;
}

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, StartRoutine routine, void* arg) noexcept {
    CreateFunction real = real_pthread_create();
    if (!real) return EAGAIN;
    auto* start = new (std::nothrow) ThreadStart{routine, arg};
    if (!start) return EAGAIN;
    int rc = real(thread, attr, start_with_alt_stack, start);
    if (rc != 0) delete start;
    return rc;
}
