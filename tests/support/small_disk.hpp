#pragma once
// A small disk of its own for a test to fill and free: a tmpfs mounted in a private mount
// namespace, so that nothing outside the test sees it and it goes with the test's process.
#include <sys/types.h>

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

namespace fs = std::filesystem;

// `folder` (created when missing) becomes a tmpfs of `bytes` for this process, with room for
// `inodes` files and folders when given (0: the system's default). Make it before the test starts
// a thread: only threads started afterwards see it. Throws std::runtime_error.
class SmallDisk {
public:
    SmallDisk(fs::path folder, std::size_t bytes, std::size_t inodes = 0);
    ~SmallDisk();
    SmallDisk(const SmallDisk&) = delete;
    fs::path path;
};

// The words that run a program (given after them) with `folder` on a tmpfs of `size` ("64m") in a
// mount namespace of its own; the program keeps the process id (for fill_disk through /proc).
std::vector<std::string> on_small_disk(const fs::path& folder, const std::string& size);

// The folder as the process `pid` sees it, from outside its mount namespace.
fs::path seen_by(pid_t pid, const fs::path& folder);

// Writes a file into `folder` until its disk takes no more; free_disk removes it.
void fill_disk(const fs::path& folder);
void free_disk(const fs::path& folder);

// Creates empty files in `folder` until its disk makes no more (it still has blocks left: files
// there grow, but no new one can be made); free_inodes removes them.
void fill_inodes(const fs::path& folder);
void free_inodes(const fs::path& folder);

}  // namespace testsupport
