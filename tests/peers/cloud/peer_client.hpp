/*
 * The constructor launches a child process and waits until its standard output announces a
 * loopback port, and control calls then go to that port over one HTTP client. Scripting calls pass
 * through post and reading calls through get. Both throw on a missing reply or a status other than
 * 200, so a test stops at the failed call.
 */
#pragma once
// Test-side handle of the cloud service peer (tests/peers/cloud): starts it, scripts it and
// reads back what it received.
#include <httplib.h>

#include <stdexcept>
#include <string>

#include "tests/support/process.hpp"

namespace testsupport {

class CloudPeer {
public:
    CloudPeer() : child_({build_path("tests/peer_cloud").string()}, {}, logs_.path) {
        bool ready = eventually([&] { return child_.stdout_text().find("listening http://127.0.0.1:") != std::string::npos; });
        if (!ready) throw std::runtime_error("peer_cloud did not start: " + child_.stderr_text());
        std::string out = child_.stdout_text();
        port_ = std::stoi(out.substr(out.find("127.0.0.1:") + 10));
        client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
        client_->set_read_timeout(kHangGuard);
    }

    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    std::string api_base() const { return base() + "/api"; }

    void config(const json& patch) { post("/_peer/config", patch); }
    void faults(const json& list) { post("/_peer/faults", list); }
    void reset() { post("/_peer/reset", json::object()); }
    json requests() { return json::parse(get("/_peer/requests")); }
    json jobs() { return json::parse(get("/_peer/jobs")); }
    std::string session(const std::string& job, int part) { return get("/_peer/session/" + job + "/" + std::to_string(part)); }
    // The recorded requests of one endpoint ("create", "chunk", "query", "start", "status", "result", "delete").
    std::vector<json> requests_of(const std::string& endpoint) {
        std::vector<json> out;
        // The loop keeps the fetched array alive until it ends, and matches stay in the array's
        // order.
        for (auto& r : requests())
            if (r["endpoint"] == endpoint) out.push_back(r);
        return out;
    }

private:
    void post(const std::string& path, const json& body) {
        auto res = client_->Post(path, body.dump(), "application/json");
        // An empty result means no response arrived, so it must be tested before status is read.
        if (!res || res->status != 200) throw std::runtime_error("peer control failed: " + path);
    }
    std::string get(const std::string& path) {
        auto res = client_->Get(path);
        if (!res || res->status != 200) throw std::runtime_error("peer control failed: " + path);
        return res->body;
    }

    // Must stay declared before child_, whose construction uses logs_.path; destruction runs in
    // reverse, so child_ goes first.
    TempDir logs_;
    Child child_;
    int port_ = 0;
    std::unique_ptr<httplib::Client> client_;
};

}  // namespace testsupport
