/*
 * Queries the PulseAudio server for its defaults, sinks and sources, and turns the answers into
 * one ordered snapshot. enumerate_devices runs its own main loop on the calling thread; the three
 * callbacks fill a shared Query and count down its pending replies until the loop may stop. The
 * callbacks copy the server's data through props_of and config_from_server, because it is valid
 * only during the call. The remaining functions work on those copies and need no connection.
 */
#include "src/audio/pulse_devices.hpp"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <map>

#include "src/errors.hpp"

namespace lexora::audio {

std::optional<std::string> device_type_word(const std::string& form_factor) {
    // The match is exact and case-sensitive; a form factor not listed here gives none, and the
    // display text then leaves out its bracketed part.
    static const std::map<std::string, std::string> words = {
        {"speaker", "Speaker"}, {"microphone", "Microphone"}, {"headphone", "Headphones"},
        {"headset", "Headset"}, {"handset", "Handset"},
    };
    auto it = words.find(form_factor);
    if (it == words.end()) return std::nullopt;
    return it->second;
}

std::optional<std::string> connection_kind_word(const std::string& bus) {
    static const std::map<std::string, std::string> words = {
        {"usb", "USB"}, {"bluetooth", "Bluetooth"}, {"pci", "PCI"}, {"firewire", "FireWire"},
        {"thunderbolt", "Thunderbolt"}, {"network", "Network"},
    };
    auto it = words.find(bus);
    if (it == words.end()) return std::nullopt;
    return it->second;
}

// A microphone named "Desk Mic" from "Maker" on the usb bus gives "Desk Mic (Maker) [Microphone]
// via USB". With an empty maker and an unknown bus the same device is just "Desk Mic
// [Microphone]".
std::optional<std::string> compose_display_text(const DeviceProps& p) {
    if (!p.friendly_name) return std::nullopt;
    std::string text = *p.friendly_name;
    if (p.manufacturer && !p.manufacturer->empty()) text += " (" + *p.manufacturer + ")";
    if (p.form_factor)
        if (auto type = device_type_word(*p.form_factor)) text += " [" + *type + "]";
    if (p.bus)
        if (auto kind = connection_kind_word(*p.bus)) text += " via " + *kind;
    return text;
}

std::string display_text(const AudioEndpoint& endpoint) {
    if (auto text = compose_display_text(endpoint.props)) return *text;
    throw Error("Failed to retrieve device name");
}

StreamConfig default_config(const AudioEndpoint& endpoint, bool for_input) {
    if (for_input && !endpoint.is_input) throw Error("Device does not support input");
    if (!for_input && endpoint.is_input) throw Error("Device does not support output");
    // Zero channels or a zero rate is what an unfilled StreamConfig holds, and no capture format
    // can be built from it.
    if (endpoint.config.channels == 0 || endpoint.config.sample_rate == 0)
        throw Error("the sound server gave no sample format for the device");
    return endpoint.config;
}

StreamConfig config_from_server(int pa_format, std::uint8_t channels, std::uint32_t rate) {
    StreamConfig c;
    c.channels = channels;
    c.sample_rate = rate;
    // Both byte orders of an encoding map to the same entry, and both 24-bit layouts (packed, or
    // in 32-bit words) become I24. Codes without a case leave format empty, which later makes
    // open_recording refuse the device by its format_name.
    switch (static_cast<pa_sample_format_t>(pa_format)) {
        case PA_SAMPLE_U8: c.format = SampleFormat::U8; break;
        case PA_SAMPLE_S16LE:
        case PA_SAMPLE_S16BE: c.format = SampleFormat::I16; break;
        case PA_SAMPLE_S24LE:
        case PA_SAMPLE_S24BE:
        case PA_SAMPLE_S24_32LE:
        case PA_SAMPLE_S24_32BE: c.format = SampleFormat::I24; break;
        case PA_SAMPLE_S32LE:
        case PA_SAMPLE_S32BE: c.format = SampleFormat::I32; break;
        case PA_SAMPLE_FLOAT32LE:
        case PA_SAMPLE_FLOAT32BE: c.format = SampleFormat::F32; break;
        default: break;
    }
    if (c.format) {
        c.format_name = sample_format_name(*c.format);
        c.bits = sample_format_bits(*c.format);
        c.is_float = sample_format_is_float(*c.format);
    } else {
        const char* name = pa_sample_format_to_string(static_cast<pa_sample_format_t>(pa_format));
        c.format_name = name ? name : "invalid";
        pa_sample_spec spec{static_cast<pa_sample_format_t>(pa_format), rate, channels};
        // pa_sample_size needs a valid spec, so validity is tested first. A one-byte format such
        // as A-law gives 1 * 8 = 8 bits; an invalid spec also falls back to 8.
        c.bits = pa_sample_spec_valid(&spec) ? static_cast<std::uint16_t>(pa_sample_size(&spec) * 8) : 8;
    }
    return c;
}

namespace {

std::optional<std::string> prop(const pa_proplist* list, const char* key) {
    // A missing list, a missing key and a value that is not text all give none. The text belongs
    // to the list, so it is copied before returning.
    const char* v = list ? pa_proplist_gets(list, key) : nullptr;
    if (!v) return std::nullopt;
    return std::string(v);
}

DeviceProps props_of(const char* description, const pa_proplist* list) {
    DeviceProps p;
    // The description reported with the device wins; only when it is null or empty is the property
    // list asked for one.
    if (description && *description)
        p.friendly_name = description;
    else
        p.friendly_name = prop(list, PA_PROP_DEVICE_DESCRIPTION);
    p.manufacturer = prop(list, PA_PROP_DEVICE_VENDOR_NAME);
    p.form_factor = prop(list, PA_PROP_DEVICE_FORM_FACTOR);
    p.bus = prop(list, PA_PROP_DEVICE_BUS);
    return p;
}

// Shared by the three callbacks through their data pointer, so it must stay in place while the
// loop runs. pending counts the requests still unfinished: the server answer ends one, and each
// list ends one at its end marker or error.
struct Query {
    std::vector<AudioEndpoint> sinks, sources, monitors;
    std::string default_sink, default_source;
    int pending = 0;
    bool failed = false;
    std::string failure;
};

void on_sink(pa_context*, const pa_sink_info* info, int eol, void* data) {
    auto* q = static_cast<Query*>(data);
    if (eol < 0) {
        q->failed = true;
        q->failure = "cannot list the output devices";
    }
    // The server calls this once per sink with eol 0, then once more with a positive eol at the
    // end or a negative one on error. info may be read only when eol is 0, hence the return before
    // it is touched. With two sinks there are three calls, and only the last lowers pending.
    if (eol != 0) {
        --q->pending;
        return;
    }
    AudioEndpoint e;
    e.server_index = info->index;
    e.server_name = info->name ? info->name : "";
    e.is_input = false;
    // A sink cannot be recorded directly; its monitor source carries what it plays, so that name
    // is kept for the record stream.
    e.capture_source = info->monitor_source_name ? info->monitor_source_name : "";
    e.props = props_of(info->description, info->proplist);
    e.config = config_from_server(info->sample_spec.format, info->sample_spec.channels, info->sample_spec.rate);
    q->sinks.push_back(std::move(e));
}

void on_source(pa_context*, const pa_source_info* info, int eol, void* data) {
    auto* q = static_cast<Query*>(data);
    if (eol < 0) {
        q->failed = true;
        q->failure = "cannot list the input devices";
    }
    if (eol != 0) {
        --q->pending;
        return;
    }
    AudioEndpoint e;
    e.server_index = info->index;
    e.server_name = info->name ? info->name : "";
    e.is_input = true;
    // A source is recorded under its own name. Sources that monitor a sink go to a separate list,
    // which keeps them out of the endpoints while they can still serve as the default input.
    e.capture_source = e.server_name;
    e.props = props_of(info->description, info->proplist);
    e.config = config_from_server(info->sample_spec.format, info->sample_spec.channels, info->sample_spec.rate);
    (info->monitor_of_sink != PA_INVALID_INDEX ? q->monitors : q->sources).push_back(std::move(e));
}

void on_server(pa_context*, const pa_server_info* info, void* data) {
    auto* q = static_cast<Query*>(data);
    if (info) {
        q->default_sink = info->default_sink_name ? info->default_sink_name : "";
        q->default_source = info->default_source_name ? info->default_source_name : "";
    } else {
        q->failed = true;
        q->failure = "cannot read the sound server's defaults";
    }
    --q->pending;
}

// Runs the main loop until `done` holds or the time runs out.
template <class Done>
bool run_until(pa_mainloop* loop, Done done, std::chrono::steady_clock::time_point deadline) {
    while (!done()) {
        auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // The wait is in microseconds and capped at 100000, so the deadline is looked at again at
        // least every 100 ms of quiet. The condition is tested before the deadline, so an answer
        // dispatched in the last round still counts.
        if (pa_mainloop_prepare(loop, static_cast<int>(std::min<long long>(left.count(), 100000))) < 0) return false;
        if (pa_mainloop_poll(loop) < 0) return false;
        if (pa_mainloop_dispatch(loop) < 0) return false;
    }
    return true;
}

}  // namespace

DeviceSnapshot enumerate_devices() {
    pa_mainloop* loop = pa_mainloop_new();
    if (!loop) throw Error("cannot create the sound server's main loop");
    pa_context* ctx = pa_context_new(pa_mainloop_get_api(loop), "Lexora");
    // Every way out after this point must call it once. The context goes before the loop, because
    // it works through the loop's API.
    auto cleanup = [&] {
        if (ctx) {
            pa_context_disconnect(ctx);
            pa_context_unref(ctx);
        }
        pa_mainloop_free(loop);
    };
    // One deadline covers both connecting and querying: if connecting takes 2 of the 5 seconds, 3
    // remain for the lists.
    auto deadline = std::chrono::steady_clock::now() + kServerTimeout;
    if (!ctx || pa_context_connect(ctx, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
        // The reason is read before cleanup, which releases the context it comes from.
        std::string why = ctx ? pa_strerror(pa_context_errno(ctx)) : "out of memory";
        cleanup();
        throw Error("cannot connect to the sound server").caused_by(why);
    }
    auto state = [&] { return pa_context_get_state(ctx); };
    // A failed or terminated context also ends the wait, so a refused connection is reported
    // without sitting out the timeout.
    bool settled = run_until(
        loop, [&] { return state() == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state()); }, deadline);
    if (!settled || state() != PA_CONTEXT_READY) {
        std::string why = settled ? pa_strerror(pa_context_errno(ctx)) : "the sound server did not answer in time";
        cleanup();
        throw Error("cannot connect to the sound server").caused_by(why);
    }
    Query q;
    q.pending = 3;
    pa_operation* ops[3] = {
        pa_context_get_server_info(ctx, on_server, &q),
        pa_context_get_sink_info_list(ctx, on_sink, &q),
        pa_context_get_source_info_list(ctx, on_source, &q),
    };
    // Dropping the reference does not cancel a request; its callback still arrives. A request that
    // could not be made has no callback, so its share of pending is taken off here, and the
    // failure is reported after the other replies are in.
    for (auto* op : ops) {
        if (op) {
            pa_operation_unref(op);
        } else {
            --q.pending;
            q.failed = true;
            q.failure = "the sound server refused the device query";
        }
    }
    bool answered = run_until(
        loop, [&] { return q.pending <= 0 || !PA_CONTEXT_IS_GOOD(state()); }, deadline);
    if (!answered || q.pending > 0 || q.failed) {
        std::string why = q.failed ? q.failure : "the sound server did not answer in time";
        cleanup();
        throw Error("cannot list the audio devices").caused_by(why);
    }
    // The lists hold copies, so the connection can close before they are sorted.
    cleanup();

    // A device's position in endpoints is the id that open_recording looks up, so the order must
    // not depend on the order of replies. With two sinks and three sources, the sinks are 0 and 1
    // and the first source is 2.
    auto by_index = [](const AudioEndpoint& a, const AudioEndpoint& b) { return a.server_index < b.server_index; };
    std::sort(q.sinks.begin(), q.sinks.end(), by_index);
    std::sort(q.sources.begin(), q.sources.end(), by_index);
    DeviceSnapshot snap;
    snap.endpoints = q.sinks;
    snap.endpoints.insert(snap.endpoints.end(), q.sources.begin(), q.sources.end());
    auto find = [](const std::vector<AudioEndpoint>& list, const std::string& name) -> std::optional<AudioEndpoint> {
        // An empty name means the server named no default, and must not match an endpoint whose
        // own name is empty.
        for (auto& e : list)
            if (!name.empty() && e.server_name == name) return e;
        return std::nullopt;
    };
    snap.default_output = find(q.sinks, q.default_sink);
    snap.default_input = find(q.sources, q.default_source);
    // The server's default source may be a sink's monitor. It is then the default input although
    // it does not appear in endpoints.
    if (!snap.default_input) snap.default_input = find(q.monitors, q.default_source);
    return snap;
}

}  // namespace lexora::audio
