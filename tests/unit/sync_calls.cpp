/*
 * Interposes the C library's fsync and rename for the whole test binary and writes down the calls
 * that touch one watched folder. Both wrappers find the real function through dlsym and pass the
 * call on; note drops the entry unless a SyncCalls object has set the folder. That object holds no
 * data itself: it sets up, reads and ends one process-wide Recording under a mutex, so two
 * recorders cannot overlap.
 */
#include "tests/unit/sync_calls.hpp"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>
#include <optional>

namespace fs = std::filesystem;

namespace {

struct Recording {
    std::mutex mutex;
    std::optional<fs::path> folder;
    std::vector<std::string> calls;
};

Recording& recording() {
    static Recording r;
    return r;
}

// The path relative to the recorded folder, or nothing when it lies elsewhere.
std::optional<std::string> below_folder(const fs::path& folder, const fs::path& path) {
    // Both sides are canonical, so a folder reached through a symlink still matches;
    // weakly_canonical also copes with a rename source that is already gone.
    fs::path relative = fs::weakly_canonical(path).lexically_relative(folder);
    if (relative.empty() || *relative.begin() == "..") return std::nullopt;
    return relative.string();
}

void note(const std::string& what, const fs::path& path, const fs::path* to = nullptr) {
    Recording& r = recording();
    std::lock_guard lock(r.mutex);
    if (!r.folder) return;
    auto from = below_folder(*r.folder, path);
    if (!from) return;
    std::string call = what + " " + *from;
    if (to) call += " -> " + below_folder(*r.folder, *to).value_or(to->string());
    r.calls.push_back(call);
}

fs::path path_of_descriptor(int fd) {
    std::error_code ec;
    // fsync gets only a number, so the name comes from the kernel's link for it.
    fs::path path = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec);
    return ec ? fs::path() : path;
}

}  // namespace

extern "C" int fsync(int fd) {
    static auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    note("fsync", path_of_descriptor(fd));
    return real(fd);
}

extern "C" int rename(const char* from, const char* to) noexcept {
    static auto real = reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "rename"));
    int result = real(from, to);
    // Noted only after success, so the list holds no rename that failed.
    if (result == 0) {
        fs::path target(to);
        note("rename", from, &target);
    }
    return result;
}

namespace testsupport {

SyncCalls::SyncCalls(const fs::path& folder) {
    Recording& r = recording();
    std::lock_guard lock(r.mutex);
    r.folder = fs::weakly_canonical(folder);
    r.calls.clear();
}

SyncCalls::~SyncCalls() {
    Recording& r = recording();
    std::lock_guard lock(r.mutex);
    r.folder.reset();
}

std::vector<std::string> SyncCalls::calls() const {
    Recording& r = recording();
    std::lock_guard lock(r.mutex);
    return r.calls;
}

}  // namespace testsupport
