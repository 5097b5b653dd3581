/*
 * Turns the callback style of App::invoke into a blocking call: respond fulfils a promise, and the
 * caller waits on its future until an answer comes or the time-out throws.
 */
#pragma once
// Calls a shell service of an in-process App the way a page does, and waits for the answer.
#include <chrono>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>

#include "shell/app.hpp"
#include "tests/support/hang_guard.hpp"

namespace testsupport {

struct ServiceAnswer {
    bool ok = false;
    shell::json value;
};

inline ServiceAnswer call_service(shell::App& app, const std::string& cmd, const shell::json& args = shell::json::object(),
                                  const std::string& window = "main",
                                  std::chrono::milliseconds timeout = kHangGuard) {
    // Shared with the callback, because respond may still be called after the time-out has thrown
    // and this function's locals are gone.
    auto promise = std::make_shared<std::promise<ServiceAnswer>>();
    auto future = promise->get_future();
    auto answered = std::make_shared<std::atomic<bool>>(false);
    shell::Invocation call;
    call.window = window;
    call.cmd = cmd;
    call.args = args;
    call.respond = [promise, answered](bool ok, shell::json value) {
        // Only the first answer counts: a second set_value on the same promise would throw.
        if (!answered->exchange(true)) promise->set_value({ok, std::move(value)});
    };
    app.invoke(std::move(call));
    if (future.wait_for(timeout) != std::future_status::ready) throw std::runtime_error(cmd + " did not answer");
    return future.get();
}

}  // namespace testsupport
