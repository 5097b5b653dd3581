/*
 * Gives tests a tmpfs of limited size, mounted in this process or by a command line for a child,
 * and uses up its blocks or inodes on demand. The fill functions write below fixed names in the
 * given folder, and their free counterparts remove those same names, so both need the same folder.
 * For a child's disk, that folder is the /proc path built from its process id.
 */
#include "tests/support/small_disk.hpp"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace testsupport {

namespace {

constexpr const char* kFillerName = ".test-filler";
constexpr const char* kInodeFillerFolder = ".test-inodes";

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

}  // namespace

SmallDisk::SmallDisk(fs::path folder, std::size_t bytes, std::size_t inodes) : path(std::move(folder)) {
    fs::create_directories(path);
    if (::unshare(CLONE_NEWNS) != 0) fail("cannot make a mount namespace of its own for the test");
    // A new namespace can inherit shared propagation; without this step the tmpfs mount could
    // spread back to the namespace it was copied from.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) fail("cannot make the mounts private");
    std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    if (inodes) options += ",nr_inodes=" + std::to_string(inodes);
    if (::mount("lexora-test", path.c_str(), "tmpfs", 0, options.c_str()) != 0) fail("cannot mount a tmpfs on " + path.string());
}

// Detaching works even while files on the disk are still open.
SmallDisk::~SmallDisk() { ::umount2(path.c_str(), MNT_DETACH); }

std::vector<std::string> on_small_disk(const fs::path& folder, const std::string& size) {
    // The second "sh" becomes $0 and the folder $1; shift drops it, so "$@" is just the program,
    // and exec keeps the process id.
    return {"unshare", "--mount", "--propagation", "private", "--", "sh", "-c",
            "mkdir -p \"$1\" && mount -t tmpfs -o size=" + size + ",mode=0700 lexora-test \"$1\" && shift && exec \"$@\"",
            "sh", folder.string()};
}

// relative_path drops the leading slash, since joining an absolute path would discard the /proc
// prefix.
fs::path seen_by(pid_t pid, const fs::path& folder) { return fs::path("/proc/" + std::to_string(pid) + "/root") / folder.relative_path(); }

void fill_disk(const fs::path& folder) {
    fs::path filler = folder / kFillerName;
    int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    if (fd < 0) fail("cannot create " + filler.string());
    std::vector<char> zeros(1 << 20);
    // Smaller pieces use up what a larger one leaves: 1 MiB, 256 KiB and so on down to 1 KiB.
    for (std::size_t piece = zeros.size(); piece >= 512; piece /= 4)
        while (::write(fd, zeros.data(), piece) > 0) {
        }
    ::close(fd);
}

void free_disk(const fs::path& folder) { fs::remove(folder / kFillerName); }

void fill_inodes(const fs::path& folder) {
    fs::path fillers = folder / kInodeFillerFolder;
    if (::mkdir(fillers.c_str(), 0700) != 0 && errno != EEXIST) fail("cannot create " + fillers.string());
    for (std::size_t n = 0;; ++n) {
        fs::path file = fillers / std::to_string(n);
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (fd >= 0) {
            ::close(fd);
            continue;
        }
        // Running out of inodes is the expected end; names left by an earlier call are passed
        // over.
        if (errno == ENOSPC) return;
        if (errno != EEXIST) fail("cannot create " + file.string());
    }
}

void free_inodes(const fs::path& folder) { fs::remove_all(folder / kInodeFillerFolder); }

}  // namespace testsupport
