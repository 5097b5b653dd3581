#pragma once
// Which of a recording's devices give no audio. A device may deliver nothing at all while the
// others record (a stuck or suspended source, a stream the sound server ended): the recording goes
// on with the devices that work, and the pages are told which devices are silent
// ("record_silence", and in the recording's state) until they deliver again. Which devices were
// silent, and for how long, goes into the finished recording's warning.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/json.hpp"

namespace lexora::audio {

// {"silentDevices": [the names of the devices silent now]}.
inline constexpr const char* kSilenceEvent = "record_silence";

// A device of the recording that gave no audio for a while.
struct DeviceSilence {
    std::string device;   // its name, as the start was given it
    double seconds = 0;   // its silent spells together
    bool never_heard = false;  // it delivered nothing at all
};

class SilenceWatch {
public:
    using Emit = std::function<void(const shell::json& payload)>;
    // `devices`: their names, in the recording's order. A device is silent once it has delivered
    // nothing for `silent_after`; that is looked at every `poll`.
    SilenceWatch(std::vector<std::string> devices, Emit emit, std::chrono::milliseconds silent_after,
                 std::chrono::milliseconds poll);
    ~SilenceWatch();
    SilenceWatch(const SilenceWatch&) = delete;
    SilenceWatch& operator=(const SilenceWatch&) = delete;

    // The device's stream plays from now: its silence counts from here.
    void playing(std::size_t device);
    // The audio thread's side: the device delivered a buffer. Never waits, never allocates.
    void heard(std::size_t device);
    // Looks at the devices every `poll` from now on, on a thread of its own.
    void start();
    // The recording ends (call before its streams stop): a last look, then no more. Answers the
    // devices that were silent, with how long. Later calls answer the same.
    std::vector<DeviceSilence> stop();
    // The names of the devices silent at the last look, in the recording's order.
    std::vector<std::string> silent_now() const;

private:
    using Ticks = std::chrono::steady_clock::rep;
    static constexpr Ticks kNever = 0;

    struct Device {
        std::string name;
        std::atomic<Ticks> played{kNever};
        std::atomic<Ticks> last_heard{kNever};
        // Watch thread, under the mutex.
        std::optional<Ticks> silent_since;
        double silent_seconds = 0;
    };

    // Who is silent now; true when that changed.
    bool look(Ticks now);
    void tell();
    void run();

    std::vector<std::unique_ptr<Device>> devices_;
    Emit emit_;
    std::chrono::steady_clock::duration silent_after_;
    std::chrono::milliseconds poll_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    bool stopped_ = false;
    std::vector<std::string> silent_;
    std::optional<std::vector<DeviceSilence>> summary_;
    std::thread thread_;
};

}  // namespace lexora::audio
