#pragma once
// Records, in order, the calls that flush files to the disk (fsync) and rename them, for paths
// below one folder. This test binary wraps the C library's fsync and rename (every call still
// goes to the real function), so a test can tell that a file reached the disk before it was
// renamed over another, without tracing the process.
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

class SyncCalls {
public:
    // Records from now until destroyed; one recorder at a time.
    explicit SyncCalls(const std::filesystem::path& folder);
    ~SyncCalls();
    SyncCalls(const SyncCalls&) = delete;
    SyncCalls& operator=(const SyncCalls&) = delete;

    // "fsync <path>" and "rename <from> -> <to>", paths relative to the folder ("." for itself).
    std::vector<std::string> calls() const;
};

}  // namespace testsupport
