// Record streams from the PulseAudio server (or PipeWire's PulseAudio service).
#include <pulse/pulseaudio.h>

#include <charconv>
#include <map>

#include "meeting-detect/linux_probe.hpp"

namespace meeting_detect {

namespace {

// A missing list and a missing key both come back as an empty string, which later steps read as
// not reported.
std::string prop(pa_proplist* list, const char* key) {
    const char* v = list ? pa_proplist_gets(list, key) : nullptr;
    return v ? std::string(v) : std::string();
}

// Shared by the callbacks and the loop that drives them. Its address is handed to the server
// library, so it must outlive the context.
struct Query {
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    bool failed = false;
    int pending = 0;
    std::map<std::uint32_t, bool> source_is_monitor;  // source index -> monitor of a sink
    std::vector<std::pair<std::uint32_t, RecordStreamInfo>> streams;  // source index, stream
};

void on_source(pa_context*, const pa_source_info* info, int eol, void* data) {
    auto* q = static_cast<Query*>(data);
    if (eol < 0) q->failed = true;
    // A non-zero eol closes the list, positive at its end and negative on an error. No entry comes
    // with that call, so info must not be touched before this return.
    if (eol != 0) {
        --q->pending;
        return;
    }
    q->source_is_monitor[info->index] = info->monitor_of_sink != PA_INVALID_INDEX;
}

void on_source_output(pa_context*, const pa_source_output_info* info, int eol, void* data) {
    auto* q = static_cast<Query*>(data);
    if (eol < 0) q->failed = true;
    if (eol != 0) {
        --q->pending;
        return;
    }
    RecordStreamInfo s;
    s.application_name = prop(info->proplist, PA_PROP_APPLICATION_NAME);
    s.process_binary = prop(info->proplist, PA_PROP_APPLICATION_PROCESS_BINARY);
    std::string pid_text = prop(info->proplist, PA_PROP_APPLICATION_PROCESS_ID);
    std::uint32_t pid = 0;
    auto [end, ec] = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid);
    // The whole text has to be a positive number: "1234" is taken, while "12a", "0" and an empty
    // value leave the process id unset.
    if (ec == std::errc() && end == pid_text.data() + pid_text.size() && !pid_text.empty() && pid > 0) s.process_id = pid;
    s.portal_app_id = prop(info->proplist, "pipewire.access.portal.app_id");
    s.flatpak_app_id = prop(info->proplist, "application.flatpak.id");
    // The source index is stored beside the stream and resolved to monitor or microphone after
    // both lists are complete.
    q->streams.emplace_back(info->source, std::move(s));
}

}  // namespace

// Runs a private main loop on the calling thread until both lists have arrived, something fails or
// the deadline passes. Nothing is kept between calls.
std::vector<RecordStreamInfo> LinuxProbe::record_streams() {
    Query q;
    q.loop = pa_mainloop_new();
    if (!q.loop) return {};
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_APPLICATION_NAME, "Lexora meeting detector");
    q.context = pa_context_new_with_proplist(pa_mainloop_get_api(q.loop), "Lexora meeting detector", props);
    pa_proplist_free(props);
    std::vector<RecordStreamInfo> out;
    // The flag keeps the library from starting a sound server just to be asked about streams.
    if (q.context && pa_context_connect(q.context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
        // One deadline covers connecting and both answers together.
        auto deadline = std::chrono::steady_clock::now() + kSoundServerTimeout;
        bool asked = false;
        for (;;) {
            if (std::chrono::steady_clock::now() >= deadline) {
                q.failed = true;
                break;
            }
            pa_context_state_t state = pa_context_get_state(q.context);
            if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
                q.failed = true;
                break;
            }
            if (state == PA_CONTEXT_READY && !asked) {
                asked = true;
                // Both lists are answered in order on one connection.
                pa_operation* a = pa_context_get_source_info_list(q.context, on_source, &q);
                pa_operation* b = pa_context_get_source_output_info_list(q.context, on_source_output, &q);
                // Callbacks run from the dispatch call below, so the count is in place before
                // either can lower it.
                q.pending = (a ? 1 : 0) + (b ? 1 : 0);
                // This drops the caller's reference; the request itself carries on.
                if (a) pa_operation_unref(a);
                if (b) pa_operation_unref(b);
                if (!a || !b) {
                    q.failed = true;
                    break;
                }
            }
            if (asked && q.pending == 0) break;
            // Wait at most 50 ms per iteration so the deadline is honoured.
            if (pa_mainloop_prepare(q.loop, 50 * 1000) < 0 || pa_mainloop_poll(q.loop) < 0 ||
                pa_mainloop_dispatch(q.loop) < 0) {
                q.failed = true;
                break;
            }
        }
        // A partial answer is discarded. Without the full source list, streams recording system
        // audio would pass as microphone streams.
        if (!q.failed) {
            for (auto& [source, stream] : q.streams) {
                auto it = q.source_is_monitor.find(source);
                // A stream on a source that vanished meanwhile is treated as a microphone stream.
                stream.monitor_source = it != q.source_is_monitor.end() && it->second;
                out.push_back(std::move(stream));
            }
        }
        pa_context_disconnect(q.context);
    }
    // The context uses the main loop's interface, so its reference is released before the loop is
    // freed.
    if (q.context) pa_context_unref(q.context);
    pa_mainloop_free(q.loop);
    return out;
}

}  // namespace meeting_detect
