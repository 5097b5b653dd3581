#pragma once
// One running instance per user: the first start listens on a Unix socket; a later start hands
// its argument list and working folder over to it and ends.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace shell {

struct SecondStart {
    std::vector<std::string> argv;  // program path first
    std::string cwd;
};

class SingleInstance {
public:
    ~SingleInstance();
    // The socket's path: $XDG_RUNTIME_DIR/<identifier>.sock, else /tmp/<identifier>-<uid>.sock.
    static std::string socket_path(const std::string& identifier);
    // Either becomes the first instance (returns the guard) or forwards `start` to the running
    // one and returns nullptr; `running_whereabouts` then receives the running instance's own
    // description of where the user finds it (empty when it gave none). Throws
    // std::runtime_error when neither is possible.
    static std::unique_ptr<SingleInstance> acquire(const std::string& identifier, const SecondStart& start,
                                                   std::string* running_whereabouts = nullptr);
    // Starts accepting later starts; the handler runs on the listener thread. `whereabouts` (on the
    // listener thread too) describes this instance to the later start, in one line.
    void listen(std::function<void(SecondStart)> handler, std::function<std::string()> whereabouts = nullptr);

private:
    SingleInstance(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    int fd_;
    std::string path_;
    std::thread thread_;
    std::atomic<bool> stop_{false};
};

}  // namespace shell
