/*
 * Records from a PulseAudio source and hands its bytes to a callback as whole samples.
 * Construction connects to the server, starts a mainloop thread and opens the stream, waiting
 * until each is ready; the stream starts paused, so play must be called before audio flows. From
 * then on the loop thread runs the callbacks, and the owner's calls take the loop's lock to touch
 * the same objects. A failure after that is reported once and ends delivery, while a failure
 * during construction is thrown.
 */
#include "src/audio/capture_stream.hpp"

#include <pulse/pulseaudio.h>

#include <cstring>
#include <limits>
#include <vector>

#include "src/errors.hpp"

namespace lexora::audio {

namespace {

// PulseAudio has no signed 8-bit format, so I8 is requested as unsigned. Formats without a case
// come back invalid, and the constructor refuses them.
pa_sample_format_t request_format(SampleFormat f) {
    switch (f) {
        case SampleFormat::I8: return PA_SAMPLE_U8;  // converted to signed before handing on
        case SampleFormat::I16: return PA_SAMPLE_S16LE;
        case SampleFormat::I32: return PA_SAMPLE_S32LE;
        case SampleFormat::F32: return PA_SAMPLE_FLOAT32LE;
        default: return PA_SAMPLE_INVALID;
    }
}

class PulseCaptureStream final : public CaptureStream {
public:
    PulseCaptureStream(const AudioEndpoint& endpoint, const StreamConfig& config, DataCallback on_data,
                       ErrorCallback on_error)
        : on_data_(std::move(on_data)), on_error_(std::move(on_error)) {
        // 16 bits give 2 bytes. deliver divides by this number, so the bits must be at least 8 and
        // match the format requested from the server.
        sample_bytes_ = config.bits / 8;
        signed8_ = config.format == SampleFormat::I8;
        pa_sample_spec sample_format{request_format(*config.format), config.sample_rate, static_cast<std::uint8_t>(config.channels)};
        if (!pa_sample_spec_valid(&sample_format)) throw Error("the device's sample format cannot be recorded");
        sample_spec_ = sample_format;

        loop_ = pa_threaded_mainloop_new();
        if (!loop_) throw Error("Failed to create audio thread: out of memory");
        pa_threaded_mainloop_set_name(loop_, "capture");
        ctx_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "Lexora");
        if (!ctx_) {
            pa_threaded_mainloop_free(loop_);
            throw Error("cannot create a sound server connection");
        }
        // Set before connecting, so that no state change passes unseen.
        pa_context_set_state_callback(ctx_, &PulseCaptureStream::context_state, this);
        if (pa_context_connect(ctx_, nullptr, PA_CONTEXT_NOFLAGS, nullptr) < 0) {
            // The text is taken before destroy, which releases the context it is read from.
            std::string why = pa_strerror(pa_context_errno(ctx_));
            destroy();
            throw Error("cannot connect to the sound server").caused_by(why);
        }
        // The lock is held from before the thread starts, so no state change can slip in between a
        // check below and its wait. Waiting releases the lock and takes it again on waking.
        pa_threaded_mainloop_lock(loop_);
        if (pa_threaded_mainloop_start(loop_) < 0) {
            pa_threaded_mainloop_unlock(loop_);
            destroy();
            throw Error("Failed to create audio thread: the capture thread cannot be started");
        }
        // From here on destroy has to lock before it takes things apart and stop the thread before
        // it frees the loop. After a failed start it must do neither.
        running_ = true;
        // A wake-up only means that something changed, so the state is read again each time. The
        // loop ends when the context is ready or has failed.
        while (pa_context_get_state(ctx_) != PA_CONTEXT_READY && PA_CONTEXT_IS_GOOD(pa_context_get_state(ctx_)))
            pa_threaded_mainloop_wait(loop_);
        if (pa_context_get_state(ctx_) != PA_CONTEXT_READY) {
            std::string why = pa_strerror(pa_context_errno(ctx_));
            // Unlocked first because destroy stops the thread, which must not be done with the
            // lock held.
            pa_threaded_mainloop_unlock(loop_);
            destroy();
            throw Error("cannot connect to the sound server").caused_by(why);
        }
        pa_channel_map map;
        // The extending variant also makes up a map for channel counts that have no standard
        // layout.
        pa_channel_map_init_extend(&map, sample_format.channels, PA_CHANNEL_MAP_DEFAULT);
        stream_ = pa_stream_new(ctx_, "Recording", &sample_format, &map);
        if (!stream_) {
            std::string why = pa_strerror(pa_context_errno(ctx_));
            pa_threaded_mainloop_unlock(loop_);
            destroy();
            throw Error("cannot create a record stream").caused_by(why);
        }
        pa_stream_set_state_callback(stream_, &PulseCaptureStream::stream_state, this);
        pa_stream_set_read_callback(stream_, &PulseCaptureStream::readable, this);
        pa_buffer_attr attr;
        std::memset(&attr, 0xff, sizeof attr);  // server defaults, except the fragment size
        // The length is taken as microseconds. For example, 10 ms of stereo float at 48000 Hz is
        // 480 frames of 8 bytes, so 3840 bytes.
        attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kFragmentLength.count(), &sample_format));
        // The source's latency is fitted to the fragment size, and nothing is recorded before
        // play. The server may not move the stream to another source, so losing the device ends
        // the stream, and stream_state reports it.
        auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED |
                                                    PA_STREAM_DONT_MOVE);
        if (pa_stream_connect_record(stream_, endpoint.capture_source.c_str(), &attr, flags) < 0) {
            std::string why = pa_strerror(pa_context_errno(ctx_));
            pa_threaded_mainloop_unlock(loop_);
            destroy();
            throw Error("cannot open a record stream on " + endpoint.capture_source).caused_by(why);
        }
        while (pa_stream_get_state(stream_) == PA_STREAM_CREATING) pa_threaded_mainloop_wait(loop_);
        if (pa_stream_get_state(stream_) != PA_STREAM_READY) {
            std::string why = pa_strerror(pa_context_errno(ctx_));
            pa_threaded_mainloop_unlock(loop_);
            destroy();
            throw Error("cannot open a record stream on " + endpoint.capture_source).caused_by(why);
        }
        // Until this is set the state callbacks report nothing, because the constructor throws the
        // failure itself.
        ready_ = true;
        pa_threaded_mainloop_unlock(loop_);
    }

    ~PulseCaptureStream() override { destroy(); }

    void play() override { cork(false); }
    void pause() override { cork(true); }
    // Needs no loop lock: the acquire load pairs with the release store in deliver. Empty until
    // the first data arrives.
    std::optional<std::chrono::steady_clock::time_point> first_audio_at() const override {
        auto ticks = first_audio_.load(std::memory_order_acquire);
        if (ticks == kNoAudioYet) return std::nullopt;
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks));
    }

private:
    // Must not be called from the data or error callback. Those run on the loop thread, which may
    // not lock or wait for its own loop.
    void cork(bool paused) {
        pa_threaded_mainloop_lock(loop_);
        if (!stream_ || pa_stream_get_state(stream_) != PA_STREAM_READY) {
            pa_threaded_mainloop_unlock(loop_);
            throw Error("Stream command channel closed");
        }
        // Every call reuses these two flags. They are cleared under the lock before the request,
        // so the answer cannot arrive first and be wiped.
        op_done_ = false;
        op_ok_ = false;
        pa_operation* op = pa_stream_cork(stream_, paused ? 1 : 0, &PulseCaptureStream::cork_done, this);
        if (!op) {
            std::string why = pa_strerror(pa_context_errno(ctx_));
            pa_threaded_mainloop_unlock(loop_);
            throw Error("Stream command channel closed").caused_by(why);
        }
        while (!op_done_ && pa_operation_get_state(op) == PA_OPERATION_RUNNING) pa_threaded_mainloop_wait(loop_);
        // The operation also ends when it is cancelled, as on a lost connection. cork_done does
        // not run then, op_ok_ stays false and the call throws.
        pa_operation_unref(op);
        bool ok = op_ok_;
        pa_threaded_mainloop_unlock(loop_);
        if (!ok) throw Error(paused ? "the sound server did not pause the stream" : "the sound server did not start the stream");
    }

    // The constructor calls this before throwing once a context exists, since C++ runs no
    // destructor for an object whose constructor threw. A second call finds no loop and returns.
    void destroy() {
        if (!loop_) return;
        if (running_) pa_threaded_mainloop_lock(loop_);
        closing_ = true;
        if (stream_) {
            // Cleared before disconnecting, which changes the state and would otherwise call into
            // an object being destroyed.
            pa_stream_set_read_callback(stream_, nullptr, nullptr);
            pa_stream_set_state_callback(stream_, nullptr, nullptr);
            pa_stream_disconnect(stream_);
            pa_stream_unref(stream_);
            stream_ = nullptr;
        }
        if (ctx_) {
            pa_context_set_state_callback(ctx_, nullptr, nullptr);
            pa_context_disconnect(ctx_);
            pa_context_unref(ctx_);
            ctx_ = nullptr;
        }
        if (running_) {
            // Stopping waits for the loop thread to finish, and that thread needs the lock to get
            // there, so holding it would deadlock.
            pa_threaded_mainloop_unlock(loop_);
            pa_threaded_mainloop_stop(loop_);
            running_ = false;
        }
        pa_threaded_mainloop_free(loop_);
        loop_ = nullptr;
    }

    // Signals on every change, reported or not: the constructor and cork sleep until woken and
    // then judge the state themselves.
    static void context_state(pa_context* c, void* self) {
        auto* s = static_cast<PulseCaptureStream*>(self);
        pa_context_state_t st = pa_context_get_state(c);
        if (s->ready_ && !s->closing_ && !PA_CONTEXT_IS_GOOD(st)) s->report(pa_strerror(pa_context_errno(c)));
        pa_threaded_mainloop_signal(s->loop_, 0);
    }

    static void stream_state(pa_stream* st, void* self) {
        auto* s = static_cast<PulseCaptureStream*>(self);
        pa_stream_state_t state = pa_stream_get_state(st);
        if (s->ready_ && !s->closing_ && (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED))
            s->report(state == PA_STREAM_TERMINATED ? "the device was removed" : pa_strerror(pa_context_errno(s->ctx_)));
        pa_threaded_mainloop_signal(s->loop_, 0);
    }

    static void cork_done(pa_stream*, int success, void* self) {
        auto* s = static_cast<PulseCaptureStream*>(self);
        s->op_done_ = true;
        s->op_ok_ = success != 0;
        pa_threaded_mainloop_signal(s->loop_, 0);
    }

    // A lost connection can fail both the context and the stream; whichever callback comes first
    // supplies the message.
    void report(const std::string& message) {
        if (failed_) return;  // one report per stream; capture ends with it
        failed_ = true;
        if (on_error_) on_error_(message);
    }

    static void readable(pa_stream* st, std::size_t, void* self) {
        auto* s = static_cast<PulseCaptureStream*>(self);
        const void* data = nullptr;
        std::size_t len = 0;
        // One notification can cover several fragments, so reading goes on until none is left.
        // After a failure they are still dropped, but not handed on.
        while (pa_stream_readable_size(st) > 0) {
            if (pa_stream_peek(st, &data, &len) < 0) {
                s->report(pa_strerror(pa_context_errno(s->ctx_)));
                return;
            }
            // A length of zero means an empty buffer, for which pa_stream_drop must not be called.
            if (len == 0) break;
            if (data && !s->failed_) s->deliver(static_cast<const std::uint8_t*>(data), len);
            pa_stream_drop(st);  // holes (no data) are dropped as well
        }
    }

    // Hands on whole, aligned samples; a partial sample at the end waits for the next buffer.
    void deliver(const std::uint8_t* data, std::size_t len) {
        if (first_audio_.load(std::memory_order_relaxed) == kNoAudioYet) {
            // The buffer's audio began as long before its arrival as it lasts.
            auto lasted = std::chrono::microseconds(pa_bytes_to_usec(len, &sample_spec_));
            // With the format above, a first buffer of 3840 bytes lasts 10 ms, so its audio is
            // dated 10 ms before now.
            auto began = std::chrono::steady_clock::now() - lasted;
            first_audio_.store(began.time_since_epoch().count(), std::memory_order_release);
        }
        // The server's memory can be passed on uncopied only if no bytes are left over, the length
        // is whole samples, the address suits 32-bit values and no sign needs flipping. It is
        // valid only until the drop in readable, so the callback must not keep the pointer.
        bool aligned = carry_.empty() && len % sample_bytes_ == 0 &&
                       reinterpret_cast<std::uintptr_t>(data) % alignof(std::int32_t) == 0 && !signed8_;
        if (aligned) {
            on_data_(data, len);
            return;
        }
        scratch_.assign(carry_.begin(), carry_.end());
        scratch_.insert(scratch_.end(), data, data + len);
        // Integer division rounds down: with 4-byte samples, 3 carried bytes and 10 new ones make
        // 13, of which 12 are handed on and 1 is carried.
        std::size_t whole = scratch_.size() / sample_bytes_ * sample_bytes_;
        // The tail is saved before the resize cuts it off.
        carry_.assign(scratch_.begin() + static_cast<std::ptrdiff_t>(whole), scratch_.end());
        scratch_.resize(whole);
        // Flipping the top bit moves the midpoint: 0x80, silence when unsigned, becomes 0, and
        // 0xff becomes 127.
        if (signed8_)
            for (auto& b : scratch_) b = static_cast<std::uint8_t>(b ^ 0x80);  // unsigned to signed 8-bit
        if (whole > 0) on_data_(scratch_.data(), whole);
    }

    DataCallback on_data_;
    ErrorCallback on_error_;
    std::size_t sample_bytes_ = 1;
    pa_sample_spec sample_spec_{};
    bool signed8_ = false;
    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* ctx_ = nullptr;
    pa_stream* stream_ = nullptr;
    bool running_ = false;
    bool ready_ = false;
    bool closing_ = false;
    bool failed_ = false;
    bool op_done_ = false;
    bool op_ok_ = false;
    // carry_ holds less than one sample between buffers. scratch_ is overwritten by later
    // deliveries, so its data too is valid only during the callback.
    std::vector<std::uint8_t> carry_, scratch_;
    // The lowest value marks "none", because zero could be a real clock reading.
    static constexpr std::chrono::steady_clock::rep kNoAudioYet = std::numeric_limits<std::chrono::steady_clock::rep>::min();
    std::atomic<std::chrono::steady_clock::rep> first_audio_{kNoAudioYet};  // written once, by the capture thread
};

}  // namespace

std::unique_ptr<CaptureStream> build_input_stream(const AudioEndpoint& endpoint, const StreamConfig& config,
                                                  DataCallback on_data, ErrorCallback on_error) {
    // Checked here because the constructor reads the format without testing that there is one.
    if (!config.format || !sample_format_is_captured(*config.format))
        throw Error("Unsupported sample format '" + config.format_name + "'");
    return std::make_unique<PulseCaptureStream>(endpoint, config, std::move(on_data), std::move(on_error));
}

}  // namespace lexora::audio
