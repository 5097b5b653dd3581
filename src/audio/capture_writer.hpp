#pragma once
// The WAV file of one capture, written off the audio thread. The audio thread only copies samples
// into a buffer in memory that holds minutes of the device's audio; it never waits for the disk.
// The capture's own writer thread moves them to the file whenever about a second of audio has
// gathered, and every few seconds brings the header's sizes up to date and flushes the file to the
// disk, so a power cut loses at most those seconds. It sleeps in between: a recording costs a few
// system calls a second, not a few per buffer.
//
// When the disk refuses a write (full, failing), the samples stay in memory and the write is tried
// again every second until the disk takes them, then all of them at once, as fast as it takes
// them; what reached the file before is still flushed on schedule. A write that got only part-way
// is counted exactly: the file only ever holds whole frames (pieces are cut at frames, whatever
// their size) and its header, each time it is written, states exactly those. Only when the memory
// is full as well are samples lost; they are counted, and silence of the same length takes their
// place once writing works again, so the capture keeps the length of the time it recorded.
#include <semaphore.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "shell/clock.hpp"
#include "src/audio/wav_writer.hpp"

namespace lexora::audio {

// The most memory one capture reserves for audio the disk has not taken yet: two minutes of
// stereo float at 48 kHz fit many times, an 8-channel float device at 192 kHz holds 21 s.
inline constexpr std::size_t kHoldLimitBytes = std::size_t{128} << 20;

struct CaptureWriterTiming {
    // How often the header's sizes are written and the file flushed to the disk while recording
    // (everything handed over by then is written first).
    std::chrono::milliseconds sync_interval{2000};
    // How long after a refused write the writer tries again.
    std::chrono::milliseconds retry_interval{1000};
    // How much audio gathers in memory before the writer wakes to move it to the file between
    // flushes (at most a quarter of what the memory holds; 0: every buffer at once).
    double write_batch_seconds = 1;
    // How much of the device's audio the memory holds while the disk refuses it, at most
    // kHoldLimitBytes (a wide or fast device holds less).
    double hold_seconds = 120;
    // What the flush and retry intervals go by.
    std::shared_ptr<const shell::Clock> clock = shell::steady_clock();
};

// Audio the memory could not hold: where in the capture it belonged and how long it was.
struct LostAudio {
    double at_seconds = 0;
    double seconds = 0;
};

// How the capture's writing goes, as the page is told it.
struct CaptureHealth {
    bool writing = true;        // the last write reached the file
    int error = 0;              // errno of the failure while not writing
    double held_seconds = 0;    // in memory, not yet in the file
    double can_hold_seconds = 0;  // room left in memory
    double lost_seconds = 0;    // lost so far because the memory was full
};

// What the file holds once its writer is done.
struct CaptureSummary {
    std::uint64_t data_bytes = 0;  // whole frames of samples (silence for lost audio included)
    bool oversized = false;        // the sample data outgrew the 32-bit WAV size fields
    std::vector<LostAudio> lost;
    // Set when the file could not be completed (its sizes, flush or close failed); what reached it stays.
    std::optional<std::string> failure;
};

class CaptureWriter {
public:
    // Told on the writer thread whenever the health changes, and on every retry while writing fails.
    using HealthListener = std::function<void()>;

    // Takes ownership of `fd` (open for writing, empty) and writes the header at once. Throws Error
    // for unsupported formats and when the header cannot be written (the descriptor is then closed).
    CaptureWriter(int fd, const WavFormat& format, const CaptureWriterTiming& timing, HealthListener on_health = nullptr);
    ~CaptureWriter();  // finishes when not done yet (outcome ignored)
    CaptureWriter(const CaptureWriter&) = delete;
    CaptureWriter& operator=(const CaptureWriter&) = delete;

    // The audio thread's side: samples in the file's encoding (8-bit stored as value + 128), any
    // number of bytes. Never blocks, never allocates.
    void push(const void* bytes, std::size_t len);
    // Signed 8-bit samples, converted to the file's encoding on the way.
    void push_signed8(const std::int8_t* samples, std::size_t count);
    // For a producer that may wait (a file made from samples in memory): as push, but waits for
    // room instead of losing samples.
    void push_waiting(const void* bytes, std::size_t len);

    // Stops taking samples and writes everything held, trying again as long as the disk refuses
    // (this waits until it takes them), then the final sizes, a flush to the disk and the close.
    // Call once the audio thread has stopped pushing. Later calls answer the same summary.
    CaptureSummary finish();

    CaptureHealth health() const;
    const WavFormat& format() const { return format_; }
    double seconds_of(std::uint64_t bytes) const;

private:
    struct Gap {
        std::uint64_t at = 0;     // position in the stream of pushed bytes
        std::uint64_t bytes = 0;  // lost there
    };
    static constexpr std::size_t kGapSlots = 64;

    void push_frames(const std::uint8_t* bytes, std::size_t len);
    void run();
    void wait_until(shell::Clock::time_point until);  // by timing_.clock
    bool drain();
    bool write_at_end(const std::uint8_t* data, std::size_t len);
    bool write_sizes();
    void tell_health();

    int fd_;
    WavFormat format_;
    CaptureWriterTiming timing_;
    HealthListener on_health_;
    std::size_t header_len_ = 0;
    std::uint8_t silence_byte_ = 0;

    // The buffer between the audio thread (producer) and the writer thread (consumer).
    struct Unmap {
        std::size_t len;
        void operator()(std::uint8_t* p) const;
    };
    std::unique_ptr<std::uint8_t[], Unmap> ring_;
    std::size_t capacity_ = 0;
    // The writer sleeps on `wake_` until its next flush or retry. The audio thread posts it (which
    // never waits) once `batch_bytes_` have gathered, at most once until the writer has taken them.
    sem_t wake_;
    std::size_t batch_bytes_ = 0;
    std::atomic<bool> wake_posted_{false};
    std::atomic<std::uint64_t> pushed_{0};    // bytes the audio thread put in, ever
    std::atomic<std::uint64_t> consumed_{0};  // bytes the writer took out, ever
    // Lost stretches, recorded by the audio thread where the stream goes on after them.
    Gap gaps_[kGapSlots];
    std::atomic<std::size_t> gaps_pushed_{0};
    std::atomic<std::size_t> gaps_taken_{0};
    std::uint64_t open_gap_ = 0;                 // audio thread: bytes lost since its last push
    // Audio thread: the start of a frame whose rest comes with the next buffer.
    std::uint8_t carry_[1024];
    std::size_t carry_len_ = 0;
    std::atomic<std::uint64_t> lost_bytes_{0};  // all lost so far, for the health

    shell::Clock::time_point started_;  // by timing_.clock, when the writer was made

    // Writer thread.
    std::uint64_t file_data_ = 0;   // sample bytes in the file, whole frames
    std::uint64_t silence_left_ = 0;  // of the gap being written
    // The sample bytes the header's sizes state; none at first (both fields 0, a RIFF size of 0
    // being wrong even for an empty file).
    std::optional<std::uint64_t> header_states_;
    std::vector<LostAudio> lost_;
    bool dirty_ = false;  // written since the last flush to the disk

    mutable std::mutex mutex_;  // the fields below
    bool finishing_ = false;
    std::uint64_t trailing_gap_ = 0;  // lost after the last push
    bool done_ = false;
    bool writing_ = true;
    int error_ = 0;
    std::optional<CaptureSummary> summary_;
    std::condition_variable finished_;
    std::thread thread_;
};

// The errno's text ("No space left on device"); a full disk or quota is `disk_full`.
std::string write_error_text(int err);
bool is_disk_full(int err);

}  // namespace lexora::audio
