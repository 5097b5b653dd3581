/*
 * Downloads a file over HTTP so that the target name is given only to a checked file. The body
 * goes to a ".part" file beside the target, is flushed, verified and, if asked, compared with a
 * published SHA-256 sum; then a small completion record is written and the file is renamed into
 * place. A later call that finds a ".part" file trusts it only with a matching record and repeated
 * checks, and otherwise deletes it and downloads again. Failures travel as Error, and those raised
 * inside curl callbacks are parked in TransferState until curl has returned.
 */
#include "src/download/file_download.hpp"
#include "shell/strict_json.hpp"

#include <fcntl.h>
#include <sodium.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "shell/json.hpp"
#include "src/errors.hpp"
#include "src/logging.hpp"

namespace lexora::download {

namespace {

constexpr const char* kTarget = "lexora::cmd::download";

std::string sys_error(int err) { return std::strerror(err); }

// Appends to the whole name instead of replacing the extension: "model.bin" with ".part" becomes
// "model.bin.part".
fs::path with_suffix(const fs::path& p, const char* suffix) {
    fs::path out = p;
    out += suffix;
    return out;
}

// False for any stat failure, so a path that cannot be examined is treated like one that does not
// exist.
bool metadata_readable(const fs::path& p) {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0;
}

std::uint64_t file_size_or_throw(const fs::path& file) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0)
        throw Error("Failed to read the size of " + file.string()).caused_by(sys_error(errno));
    return static_cast<std::uint64_t>(st.st_size);
}

// Judges by the extension in any letter case, so "A.GGUF" counts. A name without an extension, or
// one ending in a bare dot, does not.
bool is_model_target(const fs::path& target) {
    std::string ext = target.filename().extension().string();
    if (ext.size() < 2) return false;
    ext.erase(0, 1);
    for (auto& ch : ext) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return ext == "bin" || ext == "gguf";
}

std::string hex_list(const unsigned char* bytes, std::size_t n) {
    std::string out = "[";
    for (std::size_t i = 0; i < n; ++i) {
        if (i) out += ", ";
        out += fmt::format("{:02x}", bytes[i]);
    }
    return out + "]";
}

// Writes the completion record and forces it to disk.
void write_completion_record(const fs::path& record, const std::string& url, std::uint64_t length) {
    // The record ties the side file to an address and a byte count; check_completion_record reads
    // both back.
    std::string text = shell::json{{"url", url}, {"length", length}}.dump();
    int fd = ::open(record.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw Error("Failed to create file " + record.string()).caused_by(sys_error(errno));
    // A short write counts as failure, and fsync is part of success, so that a record is not
    // reported as written while still only in memory.
    bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
    // Saved first because close may change errno.
    int err = errno;
    ::close(fd);
    if (!ok) throw Error("Error while writing to file " + record.string()).caused_by(sys_error(err));
}

// The leftover may be published only when its run recorded it complete, for this address.
void check_completion_record(const fs::path& side, const fs::path& record, const std::string& url) {
    std::ifstream in(record, std::ios::binary);
    if (!in) throw Error("The leftover " + side.string() + " was never recorded as complete");
    std::stringstream text;
    text << in.rdbuf();
    shell::json doc;
    try {
        // A parse error leaves the document null, which the shape check below reports as an
        // unreadable record.
        doc = shell::parse_json_limited(text.str());
    } catch (const shell::json::exception&) {
    }
    // The types are checked before the values are read. A negative or fractional length is not
    // unsigned and is refused here.
    if (!doc.is_object() || !doc.contains("url") || !doc["url"].is_string() || !doc.contains("length") ||
        !doc["length"].is_number_unsigned())
        throw Error("The leftover " + side.string() + " has an unreadable completion record");
    if (doc["url"].get<std::string>() != url)
        throw Error("The leftover " + side.string() + " was downloaded from another address");
    // Catches a side file cut short or extended after it was recorded. A change that keeps the
    // length is left to the content checks.
    auto recorded = doc["length"].get<std::uint64_t>();
    auto size = file_size_or_throw(side);
    if (size != recorded)
        throw Error(fmt::format("The leftover {} has {} bytes, but {} were recorded", side.string(), size, recorded));
}

// Holds the published sum for one download_file call, so that a rejected leftover and the fresh
// download after it can share one fetch of the list.
struct ExpectedSum {
    std::optional<std::string> value;
};

// Checks a verified file against the published checksum list (fetched once per call) and makes
// it executable when asked; the list is fetched with the same cancel state.
void check_checksum(const fs::path& file, const fs::path& target, const ChecksumCheck& check, ExpectedSum& expected,
                    DownloadHooks& hooks) {
    if (!expected.value) {
        FetchOptions options;
        options.cancel = hooks.cancel;
        options.stall_timeout = hooks.timing.stall_timeout;
        options.wait_slice = hooks.timing.wait_slice;
        std::string list;
        try {
            list = fetch_text(check.sums_url, options);
        } catch (const Error& e) {
            throw e.wrap("Failed to fetch the checksum list " + check.sums_url);
        }
        auto sum = find_checksum(list, check.entry);
        if (!sum) throw Error("The checksum list " + check.sums_url + " has no entry for " + check.entry);
        expected.value = *sum;
    }
    // Both sums are lower-case hex, here from sha256_file and there from find_checksum, so a plain
    // string comparison is enough.
    std::string actual = sha256_file(file);
    if (actual != *expected.value)
        throw Error("The download of " + target.string() + " does not match its published SHA-256 checksum (expected " +
                    *expected.value + ", received " + actual + ")");
    // The mode is set on the file before it is published; the rename keeps it, so the target is
    // executable from the moment it appears.
    if (check.executable && ::chmod(file.c_str(), 0755) != 0)
        throw Error("Failed to make " + file.string() + " executable").caused_by(sys_error(errno));
}

// ---- the transfer ----

struct TransferState {
    // Shared between transfer and the curl callbacks. It lives on transfer's stack and only
    // borrows the watch and the hooks.
    fs::path side;
    // -1 means not open: body_write opens the file on the first data, and close_fd restores the
    // value.
    int fd = -1;
    // A total of 0 means the length is unknown, which turns off progress reports and the length
    // comparison.
    std::uint64_t downloaded = 0, total = 0, last_reported = 0;
    // Kept here because an exception must not pass through curl's C code; transfer throws it after
    // drive returns.
    std::optional<Error> failure;  // raised inside a callback
    ResponseWatch* watch = nullptr;
    DownloadHooks* hooks = nullptr;
};

// Called by curl for each piece of the body. Returning the full length means success; on failure
// the cause is stored first and curl is told to abort.
size_t body_write(char* data, size_t size, size_t n, void* userdata) {
    auto* st = static_cast<TransferState*>(userdata);
    std::size_t len = size * n;
    st->watch->last_activity = std::chrono::steady_clock::now();
    // Opening only when data arrives means that a request that fails earlier neither creates nor
    // truncates the side file.
    if (st->fd < 0) {
        st->fd = ::open(st->side.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (st->fd < 0) {
            st->failure = Error("Failed to create file " + st->side.string()).caused_by(sys_error(errno));
            return CURL_WRITEFUNC_ERROR;
        }
    }
    std::size_t done = 0;
    // write may take fewer bytes than offered, or be interrupted by a signal, so the loop goes on
    // until the whole piece is stored.
    while (done < len) {
        ssize_t w = ::write(st->fd, data + done, len - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            st->failure = Error("Error while writing to file " + st->side.string()).caused_by(sys_error(errno ? errno : EIO));
            return CURL_WRITEFUNC_ERROR;
        }
        done += static_cast<std::size_t>(w);
    }
    st->downloaded += len;
    // Reports only after more than kProgressStep further bytes, which limits how often the hook
    // runs. The last bytes may go unreported, so a caller cannot take a report of 100 percent for
    // granted.
    if (st->total != 0 && st->downloaded > st->last_reported + kProgressStep) {
        LOG_TRACE(kTarget, "percentage: {}", static_cast<double>(st->downloaded) / static_cast<double>(st->total) * 100.0);
        if (st->hooks->on_progress) st->hooks->on_progress(st->downloaded, st->total);
        st->last_reported = st->downloaded;
    }
    return len;
}

// May be called repeatedly: once the descriptor is -1, a further call does nothing.
void close_fd(TransferState& st) {
    if (st.fd >= 0) ::close(st.fd);
    st.fd = -1;
}

// Runs the request into the side file; on return the side file is complete, flushed and verified.
void transfer(const DownloadRequest& request, const fs::path& side, DownloadHooks& hooks) {
    EasyHandle easy = make_easy(request.url);
    CURL* c = easy.get();
    char errbuf[CURL_ERROR_SIZE] = {0};
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
    ResponseWatch watch;
    TransferState st;
    st.side = side;
    st.watch = &watch;
    st.hooks = &hooks;
    watch.install(c);
    // The callback captures local variables by reference, which holds because the request is
    // driven to its end inside this function.
    watch.on_final_headers = [&](long status) {
        if (status >= 400 && status <= 599) return false;  // the body of an error page is never written
        // curl gives -1 when the server sent no length; that and a length of 0 both become 0,
        // "unknown".
        curl_off_t length = -1;
        curl_easy_getinfo(c, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        st.total = length > 0 ? static_cast<std::uint64_t>(length) : 0;
        return true;
    };
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &body_write);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &st);

    DriveOutcome outcome;
    try {
        outcome = drive(c, hooks.cancel, watch, hooks.timing.stall_timeout, hooks.timing.wait_slice);
    } catch (...) {
        close_fd(st);
        throw;
    }
    // From here on the order of the checks decides which message the user sees: the specific
    // causes come before curl's general result code, which would otherwise hide them.
    if (outcome.result == DriveResult::Cancelled) {
        close_fd(st);
        throw Error("Download cancelled");
    }
    if (outcome.result == DriveResult::Stalled) {
        close_fd(st);
        // The count is divided by 1000 to print seconds: 1500 gives 1.5.
        throw Error("Error while downloading file")
            .caused_by(fmt::format("no data received for {} seconds", hooks.timing.stall_timeout.count() / 1000.0));
    }
    // An aborted body_write also makes curl report a write error, so the stored cause, such as a
    // full disk, has to be looked at first.
    if (st.failure) {
        close_fd(st);
        throw *st.failure;
    }
    if (watch.refused_redirect()) {
        close_fd(st);
        throw Error(*watch.refused_redirect());
    }
    if (watch.final_headers_seen() && watch.status() >= 400 && watch.status() <= 599) {
        close_fd(st);
        throw Error(status_error_text(watch.status(), request.url));
    }
    if (outcome.code != CURLE_OK) {
        close_fd(st);
        // The error buffer has more detail than the code, but curl may leave it empty, in which
        // case the standard text is used.
        std::string cause = errbuf[0] ? std::string(errbuf) : curl_easy_strerror(outcome.code);
        if (outcome.code == CURLE_PARTIAL_FILE && st.total != 0)
            throw Error(fmt::format("Incomplete download: expected {} bytes, received {}", st.total, st.downloaded));
        // Once the final headers have arrived the request itself went through, so the failure is
        // put down to the download and not to sending.
        if (watch.final_headers_seen()) throw Error("Error while downloading file").caused_by(cause);
        throw Error("error sending request for url (" + request.url + ")").caused_by(cause);
    }
    if (st.fd < 0) {  // an empty body: the side file still exists, and verification judges it
        st.fd = ::open(side.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (st.fd < 0) throw Error("Failed to create file " + side.string()).caused_by(sys_error(errno));
    }
    // With 1000 bytes announced and 900 received, this refuses the file even if curl reported
    // success.
    if (st.total != 0 && st.downloaded != st.total) {
        close_fd(st);
        throw Error(fmt::format("Incomplete download: expected {} bytes, received {}", st.total, st.downloaded));
    }
    if (st.total == 0) LOG_WARN(kTarget, "no Content-Length for {}, falling back to content verification", request.url);
    // The data must be on disk before the completion record is written, or a power loss could
    // leave a record that vouches for missing bytes.
    if (::fsync(st.fd) != 0) {
        int err = errno;
        close_fd(st);
        throw Error("Failed to flush file " + side.string() + " to disk").caused_by(sys_error(err));
    }
    // close can report a delayed write error on some file systems, so its result matters. The
    // descriptor is set to -1 either way, since closing it a second time could hit another file.
    if (::close(st.fd) != 0) {
        int err = errno;
        st.fd = -1;
        throw Error("Failed to flush file " + side.string()).caused_by(sys_error(err));
    }
    st.fd = -1;
    // The target is passed as well because the side file's own name ends in ".part" and does not
    // show whether it is a model.
    verify_download(side, request.target);
}

}  // namespace

// These three names share the target's directory, which lets publish_download use rename, as that
// cannot cross file systems.
fs::path side_file_of(const fs::path& target) { return with_suffix(target, ".part"); }
fs::path backup_file_of(const fs::path& target) { return with_suffix(target, ".backup"); }
fs::path completion_record_of(const fs::path& target) { return with_suffix(target, ".part.complete"); }

// A file that is already gone counts as removed.
void remove_file_if_exists(const fs::path& path) {
    if (::unlink(path.c_str()) == 0 || errno == ENOENT) return;
    throw Error("Failed to remove file " + path.string()).caused_by(sys_error(errno));
}

// Any file must be non-empty. For a target ending in .bin or .gguf, the minimum size and the first
// four bytes are checked too.
void verify_download(const fs::path& file, const fs::path& target) {
    std::uint64_t size = file_size_or_throw(file);
    if (size == 0) throw Error("The download of " + target.string() + " is empty");
    if (!is_model_target(target)) return;
    size = file_size_or_throw(file);
    if (size < kModelMinimumSize)
        throw Error(fmt::format("The model file {} is only {} bytes, so it is incomplete or corrupt", file.string(), size));
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Error("Failed to open " + file.string()).caused_by(sys_error(errno));
    unsigned char magic[4];
    std::size_t got = 0;
    int err = 0;
    // Reads until four bytes are in hand. A signal is retried, and an end of file leaves err at 0
    // so that the message can tell it from a read error.
    while (got < 4) {
        ssize_t r = ::read(fd, magic + got, 4 - got);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) {
            err = r < 0 ? errno : 0;
            break;
        }
        got += static_cast<std::size_t>(r);
    }
    ::close(fd);
    if (got < 4) {
        Error e("Failed to read the header of " + file.string());
        e.caused_by(err ? sys_error(err) : "failed to fill whole buffer");
        throw e;
    }
    // "lmgg" is "ggml" backwards, the way its magic number lies in a little-endian file.
    if (std::memcmp(magic, "GGUF", 4) == 0 || std::memcmp(magic, "lmgg", 4) == 0) return;
    throw Error("The model file " + file.string() + " does not start with the GGML or GGUF magic (" + hex_list(magic, 4) +
                "), so it is corrupt or not a model");
}

// Moves the checked side file to the target name, keeping any previous file as a backup until the
// new one is in place. Throws the last attempt's error when kPublishAttempts is reached.
void publish_download(const fs::path& side_file, const fs::path& target, const DownloadTiming& timing) {
    auto attempt = [&] {
        // Looked at anew on each attempt. With no target in the way a single rename is enough, and
        // no backup is made.
        if (!metadata_readable(target)) {
            if (::rename(side_file.c_str(), target.c_str()) != 0)
                throw Error("Failed to move download to " + target.string()).caused_by(sys_error(errno));
            return;
        }
        fs::path backup = backup_file_of(target);
        remove_file_if_exists(backup);
        if (::rename(target.c_str(), backup.c_str()) != 0)
            throw Error("Failed to prepare existing file " + target.string() + " for replacement").caused_by(sys_error(errno));
        if (::rename(side_file.c_str(), target.c_str()) != 0) {
            // The reason is saved before the restoring rename can overwrite errno. If restoring
            // works, the old file is back under its name; if not, it remains under the backup
            // name.
            std::string moved = sys_error(errno);
            if (::rename(backup.c_str(), target.c_str()) == 0)
                throw Error("Failed to replace file " + target.string()).caused_by(moved);
            std::string restore = sys_error(errno);
            throw Error("Failed to publish " + target.string() + " and failed to restore the previous file: " + restore)
                .caused_by(moved);
        }
        remove_file_if_exists(backup);
    };
    for (int n = 1;; ++n) {
        try {
            attempt();
            return;
        } catch (const Error& e) {
            // The last attempt rethrows without a pause; earlier ones are logged and followed by
            // the pause.
            if (n >= kPublishAttempts) throw;
            LOG_WARN(kTarget, "publish attempt {} for {} failed: {}", n, target.string(), e.text());
            std::this_thread::sleep_for(timing.publish_retry_pause);
        }
    }
}

std::string sha256_file(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Error("Failed to open " + file.string()).caused_by(sys_error(errno));
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    // One buffer of 1 MiB (1048576 bytes) is reused, so memory use does not grow with the size of
    // the file.
    std::vector<unsigned char> buf(1 << 20);
    while (true) {
        ssize_t r = ::read(fd, buf.data(), buf.size());
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) {
            int err = errno;
            ::close(fd);
            throw Error("Failed to read " + file.string()).caused_by(sys_error(err));
        }
        if (r == 0) break;
        crypto_hash_sha256_update(&state, buf.data(), static_cast<unsigned long long>(r));
    }
    ::close(fd);
    unsigned char digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    std::string out;
    // Two digits per byte, leading zero included, give 64 characters for the 32-byte digest, the
    // length find_checksum requires.
    for (unsigned char b : digest) out += fmt::format("{:02x}", b);
    return out;
}

// Reads lines of the form sum, blanks, name. Lines that do not fit are skipped, and the first
// valid sum for exactly this name is returned in lower case.
std::optional<std::string> find_checksum(const std::string& list, const std::string& entry) {
    std::istringstream in(list);
    std::string line;
    while (std::getline(in, line)) {
        // getline leaves the carriage return of a CRLF list in place, and it would otherwise
        // become part of the name.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        auto space = line.find_first_of(" \t");
        if (space == std::string::npos) continue;
        std::string sum = line.substr(0, space);
        // The name is the rest of the line after the blanks, so it may contain spaces itself. If
        // only blanks follow the sum, it is empty.
        std::string name = line.substr(line.find_first_not_of(" \t", space) == std::string::npos
                                           ? line.size()
                                           : line.find_first_not_of(" \t", space));
        if (!name.empty() && name[0] == '*') name.erase(0, 1);  // binary-mode marker of sha256sum
        // A matching name with a sum of the wrong length does not end the search; a later line may
        // still match.
        if (name != entry || sum.size() != 64) continue;
        bool hex = true;
        for (auto& ch : sum) {
            ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            hex = hex && std::isxdigit(static_cast<unsigned char>(ch));
        }
        if (hex) return sum;
    }
    return std::nullopt;
}

// "host/a/b.bin?v=1/2" gives "b.bin": the query goes first, as it may hold slashes of its own. An
// address with no path, or one ending in a slash, gives an empty name.
std::string url_file_name(const std::string& url) {
    std::string path = url;
    if (auto cut = path.find_first_of("?#"); cut != std::string::npos) path.erase(cut);
    auto scheme = path.find("://");
    // Starting after "://" keeps the scheme's own slashes from being taken for the start of a
    // path.
    std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
    auto first_slash = path.find('/', start);
    if (first_slash == std::string::npos) return "";
    auto slash = path.rfind('/');
    return path.substr(slash + 1);
}

void download_file(const DownloadRequest& request, DownloadHooks& hooks) {
    const fs::path& target = request.target;
    LOG_DEBUG(kTarget, "Download file invoked! with path {}", target.string());
    // The addresses and the entry name are checked before any file is touched, so a bad request
    // leaves an earlier leftover alone.
    require_http_url(request.url);
    if (request.checksum) {
        require_http_url(request.checksum->sums_url);
        if (request.checksum->entry.empty()) throw Error("No checksum entry name for " + request.url);
    }
    fs::path side = side_file_of(target);
    fs::path record = completion_record_of(target);
    ExpectedSum expected;

    // A side file can remain when an earlier run ended between finishing the transfer and
    // publishing. If it passes the checks, it is published without a new transfer, and the
    // transfer hooks are not called.
    if (metadata_readable(side)) {
        bool usable = true;
        try {
            check_completion_record(side, record, request.url);
            verify_download(side, target);
            if (request.checksum) check_checksum(side, target, *request.checksum, expected, hooks);
        } catch (const Error& e) {
            if (e.message() == "Download cancelled") throw;
            // Marks the leftover as rejected; both files are removed and control goes on to the
            // fresh transfer below.
            usable = false;
            LOG_WARN(kTarget, "discarding the leftover download of {}: {}", target.string(), e.text());
            remove_file_if_exists(side);
            remove_file_if_exists(record);
        }
        if (usable) {
            LOG_INFO(kTarget, "publishing the leftover download of {}", target.string());
            publish_download(side, target, hooks.timing);
            // The target is already in place, so a record that cannot be removed is only logged
            // and the call still succeeds.
            try {
                remove_file_if_exists(record);
            } catch (const Error& e) {
                log_error(e);
            }
            return;
        }
    }

    // A record of an earlier run never vouches for the side file that this run writes.
    remove_file_if_exists(record);
    if (hooks.on_transfer_start) hooks.on_transfer_start();
    // The error is held back instead of thrown at once, so that the end hook and the clean-up run
    // before the caller sees it.
    std::optional<Error> failure;
    try {
        transfer(request, side, hooks);
        if (request.checksum) check_checksum(side, target, *request.checksum, expected, hooks);
        // Written last, after the flush and the checks, so that the record's presence means the
        // side file passed them.
        write_completion_record(record, request.url, file_size_or_throw(side));
    } catch (const Error& e) {
        failure = e;
    }
    if (hooks.on_transfer_end) hooks.on_transfer_end();
    if (failure) {
        // Problems in the clean-up are only logged, so they do not replace the error that made the
        // download fail.
        for (const fs::path& p : {side, record}) {
            try {
                remove_file_if_exists(p);
            } catch (const Error& e) {
                log_error(e);
            }
        }
        throw *failure;
    }
    // If publishing fails, the error leaves with the side file and record not cleaned up here, so
    // a later call can try them again without downloading.
    publish_download(side, target, hooks.timing);
    try {
        remove_file_if_exists(record);
    } catch (const Error& e) {
        log_error(e);
    }
}

}  // namespace lexora::download
