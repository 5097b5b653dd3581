#include "src/audio/capture_writer.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "src/errors.hpp"

namespace lexora::audio {

namespace {

// The largest piece written at once, cut to whole frames: the writer comes back for new samples
// in between.
constexpr std::size_t kWriteChunk = 1 << 20;

// Memory for the buffer, its pages present from the start: the audio thread copies samples into
// pages it has not touched before during the first minutes of a recording, and would otherwise
// wait on a page fault for each of them (a costly trap, and a wait however short). The buffer is
// sized from the device's format, so every page is one its audio fills within one round of the
// buffer anyway. Large pages where the system offers them. Null when no memory is to be had.
std::uint8_t* map_ring(std::size_t len) {
    void* p = ::mmap(nullptr, len, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return nullptr;
    ::madvise(p, len, MADV_HUGEPAGE);
    // Without it (older kernels, memory short) the pages come as they are first used.
    ::madvise(p, len, MADV_POPULATE_WRITE);
    return static_cast<std::uint8_t*>(p);
}

}  // namespace

void CaptureWriter::Unmap::operator()(std::uint8_t* p) const { ::munmap(p, len); }

std::string write_error_text(int err) { return std::strerror(err); }

bool is_disk_full(int err) { return err == ENOSPC || err == EDQUOT; }

CaptureWriter::CaptureWriter(int fd, const WavFormat& format, const CaptureWriterTiming& timing, HealthListener on_health)
    : fd_(fd), format_(format), timing_(timing), on_health_(std::move(on_health)) {
    std::vector<std::uint8_t> header;
    try {
        header = wav_header(format);
    } catch (...) {
        ::close(fd_);
        throw;
    }
    if (!write_all_at(fd_, header.data(), header.size(), 0)) {
        int err = errno;
        ::close(fd_);
        throw Error("cannot write the capture file's header").caused_by(write_error_text(err));
    }
    header_len_ = header.size();
    silence_byte_ = format.bits == 8 ? 0x80 : 0x00;
    std::size_t align = format_.block_align();
    if (align > sizeof carry_) {
        ::close(fd_);
        throw Error("The wave format of the file is not supported.");
    }
    // Sized from the format: no more than the device fills in the time held, nor than the limit.
    std::size_t frames = static_cast<std::size_t>(std::ceil(std::max(timing_.hold_seconds, 0.01) * format_.sample_rate));
    frames = std::clamp<std::size_t>(frames, 1, std::max<std::size_t>(kHoldLimitBytes / align, 1));
    capacity_ = frames * align;
    std::size_t batch = static_cast<std::size_t>(std::max(timing_.write_batch_seconds, 0.0) * format_.sample_rate);
    batch_bytes_ = std::clamp<std::size_t>(batch, 1, std::max<std::size_t>(frames / 4, 1)) * align;
    ring_ = std::unique_ptr<std::uint8_t[], Unmap>(map_ring(capacity_), Unmap{capacity_});
    if (!ring_) {
        int err = errno;
        ::close(fd_);
        throw Error("cannot hold the recording in memory").caused_by(write_error_text(err));
    }
    ::sem_init(&wake_, 0, 0);
    // The flushes count from the recording's start, however late the thread first runs.
    started_ = timing_.clock->now();
    thread_ = std::thread([this] { run(); });
}

CaptureWriter::~CaptureWriter() {
    finish();
    ::sem_destroy(&wake_);
}

double CaptureWriter::seconds_of(std::uint64_t bytes) const {
    double per_second = static_cast<double>(format_.sample_rate) * format_.block_align();
    return per_second > 0 ? static_cast<double>(bytes) / per_second : 0;
}

// Only whole frames go to the buffer, so that every piece the writer takes ends on a frame.
void CaptureWriter::push(const void* bytes, std::size_t len) {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    std::size_t align = format_.block_align();
    if (carry_len_ > 0) {
        std::size_t take = std::min(align - carry_len_, len);
        std::memcpy(carry_ + carry_len_, p, take);
        carry_len_ += take;
        p += take;
        len -= take;
        if (carry_len_ < align) return;
        push_frames(carry_, align);
        carry_len_ = 0;
    }
    std::size_t whole = len / align * align;
    if (whole > 0) push_frames(p, whole);
    carry_len_ = len - whole;
    std::memcpy(carry_, p + whole, carry_len_);
}

void CaptureWriter::push_frames(const std::uint8_t* p, std::size_t len) {
    std::uint64_t head = pushed_.load(std::memory_order_relaxed);
    std::uint64_t room = capacity_ - (head - consumed_.load(std::memory_order_acquire));
    if (open_gap_ > 0) {
        // The stream goes on after lost audio: say where, before what follows it.
        std::size_t slot = gaps_pushed_.load(std::memory_order_relaxed);
        if (room == 0 || slot - gaps_taken_.load(std::memory_order_acquire) == kGapSlots) {
            open_gap_ += len;
            lost_bytes_.fetch_add(len, std::memory_order_relaxed);
            return;
        }
        gaps_[slot % kGapSlots] = Gap{head, open_gap_};
        gaps_pushed_.store(slot + 1, std::memory_order_release);
        open_gap_ = 0;
    }
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(len, room));
    std::size_t at = static_cast<std::size_t>(head % capacity_);
    std::size_t first = std::min(n, capacity_ - at);
    std::memcpy(ring_.get() + at, p, first);
    std::memcpy(ring_.get(), p + first, n - first);
    pushed_.store(head + n, std::memory_order_release);
    if (n < len) {
        open_gap_ = len - n;
        lost_bytes_.fetch_add(len - n, std::memory_order_relaxed);
    }
    // A batch has gathered: wake the writer (posting never waits), once until it has taken it.
    if (capacity_ - room + n >= batch_bytes_ && !wake_posted_.load(std::memory_order_relaxed) &&
        !wake_posted_.exchange(true, std::memory_order_acq_rel))
        ::sem_post(&wake_);
}

void CaptureWriter::push_waiting(const void* bytes, std::size_t len) {
    const auto* p = static_cast<const std::uint8_t*>(bytes);
    std::size_t piece = std::max<std::size_t>(capacity_ / 4 / format_.block_align(), 1) * format_.block_align();
    while (len > 0) {
        std::size_t n = std::min(len, piece);
        while (capacity_ - (pushed_.load(std::memory_order_relaxed) - consumed_.load(std::memory_order_acquire)) < n)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        push(p, n);
        p += n;
        len -= n;
    }
}

void CaptureWriter::push_signed8(const std::int8_t* samples, std::size_t count) {
    std::uint8_t chunk[512];
    while (count > 0) {
        std::size_t n = std::min(count, sizeof chunk);
        for (std::size_t i = 0; i < n; ++i) chunk[i] = static_cast<std::uint8_t>(samples[i] + 128);
        push(chunk, n);
        samples += n;
        count -= n;
    }
}

// Appends to the file's samples. Whatever got only part-way is cut back to whole frames, so the
// file never holds a part of a frame and the next try starts where the file ends. False (errno
// set) when not all of it reached the file; `consumed_`/`file_data_` count exactly what did.
bool CaptureWriter::write_at_end(const std::uint8_t* data, std::size_t len) {
    std::size_t written = 0;
    int err = 0;
    while (written < len) {
        ssize_t n = ::pwrite(fd_, data + written, len - written, static_cast<off_t>(header_len_ + file_data_ + written));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            err = n < 0 ? errno : ENOSPC;
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    std::uint64_t align = std::max<std::uint16_t>(format_.block_align(), 1);
    std::uint64_t whole = (file_data_ + written) / align * align;
    if (whole != file_data_ + written) {
        // Shrinking a file needs no room on the disk.
        if (::ftruncate(fd_, static_cast<off_t>(header_len_ + whole)) != 0 && err == 0) err = errno;
    }
    std::uint64_t accepted = whole - file_data_;
    file_data_ = whole;
    if (accepted > 0) dirty_ = true;
    if (silence_left_ > 0) silence_left_ -= accepted;
    else consumed_.store(consumed_.load(std::memory_order_relaxed) + accepted, std::memory_order_release);
    if (err == 0 && accepted == len) return true;
    errno = err != 0 ? err : EIO;
    return false;
}

// Moves what is there to the file, silence for lost audio in its place. False when the disk refused.
bool CaptureWriter::drain() {
    std::size_t align = std::max<std::uint16_t>(format_.block_align(), 1);
    for (;;) {
        if (silence_left_ > 0) {
            static const std::size_t kSilence = 64 * 1024;
            std::uint8_t zeros[kSilence];
            std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(silence_left_, kSilence / align * align));
            std::memset(zeros, silence_byte_, n);
            if (!write_at_end(zeros, n)) return false;
            continue;
        }
        std::uint64_t head = pushed_.load(std::memory_order_acquire);
        std::uint64_t tail = consumed_.load(std::memory_order_relaxed);
        std::size_t taken = gaps_taken_.load(std::memory_order_relaxed);
        if (taken < gaps_pushed_.load(std::memory_order_acquire)) {
            const Gap& gap = gaps_[taken % kGapSlots];
            if (gap.at == tail) {
                lost_.push_back({seconds_of(file_data_), seconds_of(gap.bytes)});
                silence_left_ = gap.bytes;
                gaps_taken_.store(taken + 1, std::memory_order_release);
                continue;
            }
            head = std::min(head, gap.at);
        }
        if (head == tail) return true;
        // Pieces end on frames: the backlog and the buffer's end always do, and the piece limit
        // is cut to them (a mebibyte is no multiple of 3, 5, 6 or 7 channels' frames).
        std::size_t at = static_cast<std::size_t>(tail % capacity_);
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>({head - tail, capacity_ - at, kWriteChunk / align * align}));
        if (!write_at_end(ring_.get() + at, n)) return false;
    }
}

// The header's sizes, when they lag behind what the file holds; false (errno set) when refused.
bool CaptureWriter::write_sizes() {
    if (file_data_ == header_states_) return true;
    if (!write_wav_sizes(fd_, format_, header_len_, file_data_)) return false;
    header_states_ = file_data_;
    return true;
}

void CaptureWriter::tell_health() {
    if (on_health_) on_health_();
}

// Sleeps until `until` by the timing's clock, or until woken (a batch gathered, or finish()).
void CaptureWriter::wait_until(shell::Clock::time_point until) {
    const shell::Clock& clock = *timing_.clock;
    auto left = std::chrono::ceil<std::chrono::milliseconds>(until - clock.now());
    if (left.count() <= 0) return;
    auto real_until = std::chrono::steady_clock::now() + clock.wait_slice(left);
    auto since_epoch = std::chrono::duration_cast<std::chrono::nanoseconds>(real_until.time_since_epoch()).count();
    timespec at{static_cast<time_t>(since_epoch / 1000000000), static_cast<long>(since_epoch % 1000000000)};
    // steady_clock is CLOCK_MONOTONIC; an interruption or the time passing just ends the wait.
    ::sem_clockwait(&wake_, CLOCK_MONOTONIC, &at);
}

void CaptureWriter::run() {
    const shell::Clock& clock = *timing_.clock;
    shell::Clock::time_point next_sync = started_ + timing_.sync_interval;
    shell::Clock::time_point next_try = started_;
    bool writing = true;
    int error = 0;
    std::uint64_t lost_told = 0;
    for (;;) {
        bool finishing;
        {
            std::lock_guard lock(mutex_);
            finishing = finishing_;
        }
        // While writing works, a gathered batch or the finish wakes the writer early; while the
        // disk refuses, only the next try or flush does.
        if (!writing || !finishing) {
            wait_until(writing ? next_sync : std::min(next_sync, next_try));
            std::lock_guard lock(mutex_);
            finishing = finishing_;
        }
        shell::Clock::time_point now = clock.now();
        bool sync_due = now >= next_sync;
        bool try_writing = writing || now >= next_try;
        if (!try_writing && !sync_due) continue;

        // Untried (a flush while the disk refuses), the health stays as it was.
        bool ok = writing;
        int err = error;
        if (try_writing) {
            ok = drain();
            err = ok ? 0 : errno;
            // The batch is taken: the audio thread may wake the writer again.
            if (ok) wake_posted_.store(false, std::memory_order_release);
        }
        bool all_written = ok && finishing && silence_left_ == 0 &&
                           consumed_.load(std::memory_order_relaxed) == pushed_.load(std::memory_order_acquire) &&
                           gaps_taken_.load(std::memory_order_relaxed) == gaps_pushed_.load(std::memory_order_acquire);
        if (all_written && trailing_gap_ > 0) {
            // Audio lost at the very end still takes its time in the capture.
            lost_.push_back({seconds_of(file_data_), seconds_of(trailing_gap_)});
            silence_left_ = trailing_gap_;
            trailing_gap_ = 0;
            ok = drain();
            all_written = ok;
            if (!ok) err = errno;
        }
        // On schedule, whether or not the disk takes new samples, what reached the file is made
        // safe: its sizes in the header (in place, so needing no room), then a flush to the disk.
        // The sizes are also written the moment the disk refuses, so the file states what it holds.
        // Once all is written, the final sizes and flush follow below.
        if (!all_written && (sync_due || (!ok && writing))) {
            if (!write_sizes() && ok) ok = false, err = errno;
        }
        if (!all_written && sync_due) {
            if (dirty_) {
                if (::fdatasync(fd_) == 0) dirty_ = false;
                else if (ok) ok = false, err = errno;
            }
            next_sync = now + timing_.sync_interval;
        }
        if (!ok && now >= next_try) next_try = now + timing_.retry_interval;

        // Told of every change, and of every try while the disk refuses (how much more the
        // memory holds shrinks).
        bool changed = writing != ok || error != err;
        writing = ok;
        error = err;
        {
            std::lock_guard lock(mutex_);
            writing_ = ok;
            error_ = err;
        }
        std::uint64_t lost = lost_bytes_.load(std::memory_order_relaxed);
        if (changed || (!ok && try_writing) || lost != lost_told) tell_health();
        lost_told = lost;
        if (all_written) break;
    }

    CaptureSummary summary;
    std::string failure;
    if (!write_sizes()) failure = "cannot write the capture's WAV header: " + write_error_text(errno);
    if (failure.empty() && ::fdatasync(fd_) != 0) failure = "cannot flush the capture file: " + write_error_text(errno);
    if (::close(fd_) != 0 && failure.empty()) failure = "cannot close the capture file: " + write_error_text(errno);
    fd_ = -1;
    summary.data_bytes = file_data_;
    summary.oversized = file_data_ > wav_data_limit(format_, header_len_);
    summary.lost = lost_;
    if (!failure.empty()) summary.failure = failure;

    std::lock_guard lock(mutex_);
    summary_ = std::move(summary);
    done_ = true;
    finished_.notify_all();
}

CaptureSummary CaptureWriter::finish() {
    std::unique_lock lock(mutex_);
    if (!finishing_) {
        finishing_ = true;
        // The audio thread has stopped: what it lost last has no push after it to be recorded by.
        trailing_gap_ = open_gap_;
        open_gap_ = 0;
        ::sem_post(&wake_);
    }
    finished_.wait(lock, [this] { return done_; });
    lock.unlock();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    lock.lock();
    return *summary_;
}

CaptureHealth CaptureWriter::health() const {
    // What the writer took is read first: both counts only grow and it never passes what was
    // pushed, so the difference cannot go below nothing, however the two threads interleave.
    std::uint64_t consumed = consumed_.load(std::memory_order_acquire);
    std::uint64_t pushed = pushed_.load(std::memory_order_acquire);
    std::uint64_t held = std::min<std::uint64_t>(pushed - std::min(consumed, pushed), capacity_);
    CaptureHealth h;
    {
        std::lock_guard lock(mutex_);
        h.writing = writing_;
        h.error = error_;
    }
    h.held_seconds = seconds_of(held);
    h.can_hold_seconds = seconds_of(capacity_ - held);
    h.lost_seconds = seconds_of(lost_bytes_.load(std::memory_order_relaxed));
    return h;
}

}  // namespace lexora::audio
