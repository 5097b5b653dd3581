#pragma once
// The loopback file server and release API (tests/peers/files) started for one test.
#include <memory>
#include <string>
#include <vector>

#include "tests/support/process.hpp"

namespace testsupport {

class FilesPeer {
public:
    // Serves files below `root` at /files/<name>; extra arguments go to the peer.
    explicit FilesPeer(const fs::path& root = {}, const std::vector<std::string>& extra_args = {});
    std::string url(const std::string& path) const { return base_ + path; }  // path begins with "/"
    const std::string& base() const { return base_; }
    json stats() const;                            // GET /control/stats
    int requests(const std::string& path) const;  // requests received for this path so far
    void set_release(int status, const std::string& body) const;
    void release_held() const;  // answers asked for with hold_headers go now

private:
    void control(const std::string& path, const json& body) const;
    TempDir logs_;
    std::unique_ptr<Child> child_;
    std::string base_;
    int port_ = 0;
};

}  // namespace testsupport
