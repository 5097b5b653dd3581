/*
 * Sends a prepared audio file to an upload session in chunks and follows the session's own account
 * of what it holds. upload_part runs the loop; each reply goes through read_upload_response, which
 * turns the status into done, continue at an offset, or retry, and throws for the rest. The offset
 * comes from the Range header of a 308, not from the number of bytes sent, so a partly stored
 * chunk is resumed in the middle. Transport errors and retry replies share one failure counter,
 * and each failure below the limit is followed by a wait and a query for the offset.
 */
#include "src/cloud/upload.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include "src/logging.hpp"

namespace lexora::cloud {

namespace {

constexpr const char* kTarget = "lexora::cloud::upload";

// Closes the descriptor on each way out of upload_part, thrown errors included; -1 means there is
// nothing to close.
struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

// The first `limit` characters of UTF-8 text (bytes that are not UTF-8 count as one each).
std::string first_chars(const std::string& text, std::size_t limit) {
    std::size_t i = 0, count = 0;
    while (i < text.size() && count < limit) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        // The lead byte alone gives the length; the minimum keeps a sequence cut off at the end of
        // the text from moving i past it.
        i += std::min(len, text.size() - i);
        ++count;
    }
    return text.substr(0, i);
}

// Accepts decimal digits with one optional leading plus; empty text, other characters and overflow
// return false and leave `out` untouched.
bool parse_u64(std::string_view s, std::uint64_t& out) {
    if (!s.empty() && s.front() == '+') s.remove_prefix(1);
    if (s.empty()) return false;
    std::uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
        std::uint64_t d = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, since unsigned overflow would wrap unnoticed. With v =
        // 1844674407370955161 a further digit 5 still fits (the largest 64-bit value), while 6 is
        // refused.
        if (v > (UINT64_MAX - d) / 10) return false;
        v = v * 10 + d;
    }
    out = v;
    return true;
}

// The result is a view into the caller's text, which must outlive it.
std::string_view trim_ws(std::string_view s) {
    auto ws = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; };
    while (!s.empty() && ws(s.front())) s.remove_prefix(1);
    while (!s.empty() && ws(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace

CommandError upload_failed(const std::string& message) { return CommandError("cloud_upload_failed", message); }

// The header names the last byte held, inclusive, so the next offset is one higher:
// "bytes=0-8388607" gives 8388608. The first number is not looked at. An absent header means the
// session holds nothing, and the upload goes on from 0.
std::uint64_t next_offset_from_range(const std::optional<std::string>& range) {
    if (!range) return 0;
    for (char c : *range) {
        unsigned char u = static_cast<unsigned char>(c);
        if (!(c == '\t' || (u >= 0x20 && u < 0x7f))) return 0;  // not visible ASCII: as if absent
    }
    std::string_view v = trim_ws(*range);
    auto fail = [&]() { return upload_failed("unreadable Range header: " + *range); };
    if (v.rfind("bytes=", 0) != 0) throw fail();
    v.remove_prefix(6);
    auto dash = v.find('-');
    if (dash == std::string_view::npos) throw fail();
    std::string_view last = v.substr(dash + 1);
    auto next_dash = last.find('-');
    if (next_dash != std::string_view::npos) last = last.substr(0, next_dash);
    std::uint64_t n = 0;
    if (!parse_u64(trim_ws(last), n)) throw fail();
    if (n == UINT64_MAX) throw fail();  // the next offset would not fit
    return n + 1;
}

UploadStep read_upload_response(const HttpResponse& reply) {
    if (reply.status == 200 || reply.status == 201) return upload_step::Done{};
    if (reply.status == 308) return upload_step::Continue{next_offset_from_range(reply.header("range"))};
    // These statuses describe a passing condition, so the same chunk may succeed later; the
    // statuses left over end the upload at once.
    if ((reply.status >= 500 && reply.status <= 599) || reply.status == 408 || reply.status == 429)
        return upload_step::Retry{"HTTP " + status_text(reply.status)};
    // The body arrives as bytes; a non-UTF-8 charset is rare enough to pass the bytes through.
    throw upload_failed("upload rejected with HTTP " + status_text(reply.status) + ": " + first_chars(reply.body, 300));
}

UploadOutcome upload_part(const CloudClient& client, const std::string& session_url, const std::filesystem::path& file,
                          const std::atomic<bool>& cancel, const std::function<void(double)>& progress) {
    Fd in;
    in.fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (in.fd < 0) throw upload_failed(std::string("cannot read prepared audio: ") + std::strerror(errno));
    struct stat st {};
    if (::fstat(in.fd, &st) != 0) throw upload_failed(std::strerror(errno));
    // Measured once and used as the total in each Content-Range; a file that shrinks afterwards
    // ends in the end-of-file error below.
    const std::uint64_t total = static_cast<std::uint64_t>(st.st_size);

    std::uint64_t offset = 0;
    // Failed rounds since the last 308 to a chunk; resume queries neither raise nor clear it.
    std::uint32_t failures = 0;
    // 308 replies to chunks that moved nothing forward; failed rounds in between do not clear it.
    std::uint32_t stalled = 0;
    std::vector<char> buffer;

    auto make_put = [&](std::chrono::milliseconds timeout) {
        HttpRequest r;
        r.method = "PUT";
        r.url = session_url;
        r.timeout = timeout;
        return r;
    };
    // Keeps offset <= total, without which end - offset would wrap. n == total is allowed, because
    // a session may hold the whole part and still not have finished.
    auto check_offset = [&](std::uint64_t n) {
        if (n > total)
            throw upload_failed("upload session acknowledged " + std::to_string(n) + " bytes of a " + std::to_string(total) +
                                "-byte part");
    };

    while (true) {
        // The flag is read once per round, before the next chunk is read, so a send or wait under
        // way ends first.
        if (cancel.load()) return UploadOutcome::Cancelled;
        // A part of 20971520 bytes goes out as 0-8388607, 8388608-16777215 and a shorter
        // 16777216-20971519.
        const std::uint64_t end = std::min(total, offset + kChunkSize);
        const std::uint64_t length = end - offset;

        HttpRequest request = make_put(client.timings.chunk_timeout);
        if (length > 0) {
            buffer.resize(length);
            std::uint64_t got = 0;
            while (got < length) {
                // pread may deliver less than asked, hence the loop. It takes an explicit
                // position, so jumping to a resumed offset needs no seek.
                ssize_t n = ::pread(in.fd, buffer.data() + got, length - got, static_cast<off_t>(offset + got));
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) throw upload_failed(std::strerror(errno));
                if (n == 0) throw upload_failed("unexpected end of file");
                got += static_cast<std::uint64_t>(n);
            }
            request.headers.emplace_back("Content-Range", "bytes " + std::to_string(offset) + "-" + std::to_string(end - 1) +
                                                              "/" + std::to_string(total));
            request.body = std::string_view(buffer.data(), length);
        } else {
            // Nothing left to send (an empty part, or a session that claims every byte without
            // finishing): ask the session for its state instead of sending an empty range.
            request.headers.emplace_back("Content-Range", "bytes */" + std::to_string(total));
            request.body = std::string_view();
        }

        std::string failure;
        try {
            HttpResponse reply = client.http->send(request);
            UploadStep step = read_upload_response(reply);
            if (std::holds_alternative<upload_step::Done>(step)) {
                if (progress) progress(100.0);
                return UploadOutcome::Completed;
            }
            if (auto* c = std::get_if<upload_step::Continue>(&step)) {
                check_offset(c->next_offset);
                // A 308 that stays at or falls behind the current offset counts as stalled. The
                // offset follows it all the same, since the session decides which bytes it still
                // needs.
                if (c->next_offset > offset) {
                    stalled = 0;
                } else if (++stalled >= kMaxStalledReplies) {
                    throw upload_failed("upload session made no progress after " + std::to_string(stalled) + " chunks");
                }
                offset = c->next_offset;
                failures = 0;
                if (progress) progress(total == 0 ? 100.0 : static_cast<double>(offset) * 100.0 / static_cast<double>(total));
                continue;
            }
            failure = std::get<upload_step::Retry>(step).message;
        } catch (const HttpTransportError& e) {
            failure = e.what();
        }

        // A failed chunk: count it, wait, ask the session how much it holds.
        ++failures;
        if (failures >= kMaxRetries + 1) throw upload_failed("upload kept failing: " + failure);
        LOG_WARN(kTarget, "upload chunk failed ({}); retry {}/{}", failure, failures, kMaxRetries);
        std::vector<char>().swap(buffer);  // the chunk is read again in the next round
        // With the default unit the waits are 2, 4, 8, 16, 32 and 32 seconds; the cap at 5 stops
        // the doubling.
        std::this_thread::sleep_for(client.timings.retry_unit * (1u << std::min<std::uint32_t>(failures, 5)));

        HttpRequest query = make_put(client.timings.resume_query_timeout);
        query.headers.emplace_back("Content-Range", "bytes */" + std::to_string(total));
        query.body = std::string_view();
        try {
            HttpResponse reply = client.http->send(query);
            UploadStep step = read_upload_response(reply);
            // The session may have stored the last chunk although its reply was lost; the query
            // then already reports completion.
            if (std::holds_alternative<upload_step::Done>(step)) {
                if (progress) progress(100.0);
                return UploadOutcome::Completed;
            }
            if (auto* c = std::get_if<upload_step::Continue>(&step)) {
                check_offset(c->next_offset);
                // `failures` stays as it is, so a session that answers queries but keeps failing
                // chunks still reaches the limit. A retry status here leaves the offset alone, and
                // the same chunk is sent again.
                offset = c->next_offset;
            }
        } catch (const HttpTransportError&) {
            // ignored: the next round sends the chunk again
        }
    }
}

}  // namespace lexora::cloud
