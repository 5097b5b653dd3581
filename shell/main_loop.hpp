#pragma once
// A plain event loop for the browser front end: tasks posted from any thread run one at a time
// on the thread that calls run().
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

namespace shell {

class MainLoop {
public:
    void post(std::function<void()> task);
    int run();  // until quit(); returns the exit code
    void quit(int code);

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> tasks_;
    bool quit_ = false;
    int code_ = 0;
};

}  // namespace shell
