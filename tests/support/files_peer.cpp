/*
 * Runs the loopback file server as a child process and questions it over HTTP. The constructor
 * blocks until the peer has printed its first line and takes the port from it. After that,
 * statistics and control calls each open a short-lived client to that port and throw unless the
 * answer is 200, so a peer that has died shows up as an exception in the test.
 */
#include "tests/support/files_peer.hpp"

#include <httplib.h>

#include <stdexcept>

namespace testsupport {

FilesPeer::FilesPeer(const fs::path& root, const std::vector<std::string>& extra_args) {
    std::vector<std::string> argv = {build_path("tests/peer_files").string()};
    if (!root.empty()) argv.insert(argv.end(), {"--root", root.string()});
    argv.insert(argv.end(), extra_args.begin(), extra_args.end());
    child_ = std::make_unique<Child>(argv, Env{}, logs_.path);
    const std::string marker = "listening http://127.0.0.1:";
    // Waits for the newline, not just for some output, so the port is not read while only part of
    // its digits are written.
    bool ready = eventually([&] { return child_->stdout_text().find('\n') != std::string::npos; });
    std::string out = child_->stdout_text();
    auto at = out.find(marker);
    if (!ready || at == std::string::npos) throw std::runtime_error("the files peer did not start: " + child_->stderr_text());
    port_ = std::stoi(out.substr(at + marker.size()));
    base_ = "http://127.0.0.1:" + std::to_string(port_);
}

json FilesPeer::stats() const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(kHangGuard);
    auto res = client.Get("/control/stats");
    if (!res || res->status != 200) throw std::runtime_error("the files peer gave no statistics");
    return json::parse(res->body);
}

// A path the peer has not counted is missing from its table and gives 0.
int FilesPeer::requests(const std::string& path) const {
    json all = stats();
    auto& counts = all["requests"];
    return counts.contains(path) ? counts[path].get<int>() : 0;
}

void FilesPeer::set_release(int status, const std::string& body) const {
    control("/control/release", json{{"status", status}, {"body", body}});
}

void FilesPeer::release_held() const { control("/control/release_held", json::object()); }

void FilesPeer::control(const std::string& path, const json& body) const {
    httplib::Client client("127.0.0.1", port_);
    client.set_read_timeout(kHangGuard);
    auto res = client.Post(path, body.dump(), "application/json");
    if (!res || res->status != 200) throw std::runtime_error("the files peer refused " + path);
}

}  // namespace testsupport
