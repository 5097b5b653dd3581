#pragma once
// Plain records shared by the HTTP server of the browser front end and the routes of both front
// ends: header lists and a region of an open file that is sent in pieces.
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace shell {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// An open file descriptor, closed with its last holder.
struct OpenFile {
    explicit OpenFile(int descriptor) : fd(descriptor) {}
    ~OpenFile() {
        if (fd >= 0) ::close(fd);
    }
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    int fd = -1;
};

// Bytes [offset, offset + length) of an open file.
struct FileRegion {
    std::shared_ptr<const OpenFile> file;
    std::uint64_t offset = 0, length = 0;
};

}  // namespace shell
