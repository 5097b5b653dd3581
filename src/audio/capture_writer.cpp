#include "src/audio/capture_writer.hpp"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "src/errors.hpp"

namespace lexora::audio {

namespace {

// The largest piece written at once: the writer comes back for new samples in between.
constexpr std::size_t kWriteChunk = 1 << 20;

}  // namespace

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
    std::size_t frames = static_cast<std::size_t>(std::ceil(std::max(timing_.hold_seconds, 0.01) * format_.sample_rate));
    capacity_ = std::max<std::size_t>(frames, 1) * align;
    // Not zeroed: the pages are only touched when samples go through them.
    ring_.reset(new std::uint8_t[capacity_]);
    last_sync_ = timing_.clock->now();
    thread_ = std::thread([this] { run(); });
}

CaptureWriter::~CaptureWriter() { finish(); }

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
        std::size_t at = static_cast<std::size_t>(tail % capacity_);
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>({head - tail, capacity_ - at, kWriteChunk}));
        if (!write_at_end(ring_.get() + at, n)) return false;
    }
}

bool CaptureWriter::sync_to_disk() {
    if (::fdatasync(fd_) != 0) return false;
    dirty_ = false;
    last_sync_ = timing_.clock->now();
    return true;
}

void CaptureWriter::tell_health() {
    if (on_health_) on_health_();
}

void CaptureWriter::run() {
    const shell::Clock& clock = *timing_.clock;
    std::unique_lock lock(mutex_);
    shell::Clock::time_point next_try = clock.now();
    std::uint64_t lost_told = 0;
    for (;;) {
        if (!writing_) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(next_try - clock.now());
            if (left.count() > 0) {
                wake_.wait_for(lock, clock.wait_slice(left));
                continue;
            }
        } else if (!finishing_) {
            wake_.wait_for(lock, timing_.drain_interval);
        }
        bool finishing = finishing_;
        lock.unlock();

        bool ok = drain();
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
        }
        int err = ok ? 0 : errno;
        // The header states what the file holds after every piece written, refused ones too (its
        // bytes are in place: writing them takes no room); the flush to the disk comes less often.
        if (file_data_ != header_states_) {
            if (write_wav_sizes(fd_, format_, header_len_, file_data_)) header_states_ = file_data_;
            else if (ok) ok = false, err = errno;
        }
        if (ok && dirty_ && clock.now() - last_sync_ >= timing_.sync_interval && !sync_to_disk()) ok = false, err = errno;

        lock.lock();
        bool changed = writing_ != ok || error_ != err;
        writing_ = ok;
        error_ = err;
        if (!ok) next_try = clock.now() + timing_.retry_interval;
        std::uint64_t lost = lost_bytes_.load(std::memory_order_relaxed);
        bool tell = changed || !ok || lost != lost_told;
        lost_told = lost;
        if (tell) {
            lock.unlock();
            tell_health();
            lock.lock();
        }
        if (all_written) break;
    }
    lock.unlock();

    CaptureSummary summary;
    std::string failure;
    if (!write_wav_sizes(fd_, format_, header_len_, file_data_))
        failure = "cannot write the capture's WAV header: " + write_error_text(errno);
    if (failure.empty() && ::fdatasync(fd_) != 0) failure = "cannot flush the capture file: " + write_error_text(errno);
    if (::close(fd_) != 0 && failure.empty()) failure = "cannot close the capture file: " + write_error_text(errno);
    fd_ = -1;
    summary.data_bytes = file_data_;
    summary.oversized = file_data_ > wav_data_limit(format_, header_len_);
    summary.lost = lost_;
    if (!failure.empty()) summary.failure = failure;

    lock.lock();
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
        wake_.notify_all();
    }
    finished_.wait(lock, [this] { return done_; });
    lock.unlock();
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
    lock.lock();
    return *summary_;
}

CaptureHealth CaptureWriter::health() const {
    std::uint64_t held = pushed_.load(std::memory_order_acquire) - consumed_.load(std::memory_order_acquire);
    CaptureHealth h;
    {
        std::lock_guard lock(mutex_);
        h.writing = writing_;
        h.error = error_;
    }
    h.held_seconds = seconds_of(held);
    h.can_hold_seconds = seconds_of(capacity_ - std::min<std::uint64_t>(held, capacity_));
    h.lost_seconds = seconds_of(lost_bytes_.load(std::memory_order_relaxed));
    return h;
}

}  // namespace lexora::audio
