#pragma once
// The platform probe on Linux: applications recording from a microphone are the sound server's
// record streams on non-monitor sources (PulseAudio, also served by PipeWire); processes come
// from /proc; window titles from the X server (EWMH client list, else the root's children).
#include <chrono>
#include <optional>
#include <string>

#include "meeting-detect/detect.hpp"

namespace meeting_detect {

// One record stream as the sound server reports it.
struct RecordStreamInfo {
    std::string application_name;   // application.name
    std::string process_binary;     // application.process.binary
    std::optional<std::uint32_t> process_id;  // application.process.id
    std::string portal_app_id;      // pipewire.access.portal.app_id (sandboxed clients)
    std::string flatpak_app_id;     // application.flatpak.id / the process's /.flatpak-info
    bool monitor_source = false;    // recording a sink's monitor (system audio), not a microphone
};

// Turns the record streams into one candidate per application; streams of monitor sources are
// left out. `exe_of` resolves a process id to its executable path (may give nothing).
std::vector<AppCandidate> candidates_from_streams(
    const std::vector<RecordStreamInfo>& streams,
    const std::function<std::optional<std::string>(std::uint32_t pid)>& exe_of,
    const std::function<std::optional<std::string>(std::uint32_t pid)>& flatpak_id_of);

// Reads "[Application] name=" from a .flatpak-info document.
std::optional<std::string> flatpak_app_id_from_info(const std::string& text);

// /proc/<pid>/exe, without a " (deleted)" suffix.
std::optional<std::string> process_exe_path(std::uint32_t pid);

class LinuxProbe : public DetectorProbe {
public:
    // How long one query of the sound server may take before the pass counts nobody.
    static constexpr std::chrono::milliseconds kSoundServerTimeout{2000};

    std::vector<AppCandidate> microphone_apps() override;
    std::vector<ProcessEntry> processes() override;
    void for_each_window(const std::function<bool(std::uint32_t pid)>& wanted,
                         const std::function<bool(std::uint32_t pid, const std::string& title)>& visit) override;

    // The record streams of the sound server now; nothing when it cannot be reached.
    static std::vector<RecordStreamInfo> record_streams();
};

}  // namespace meeting_detect
