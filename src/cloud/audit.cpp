/*
 * Appends one JSON line per cloud job to a log file in the configuration folder. The outermost
 * call finds the path, then has the record stamped with the current local time, turned into text
 * and written. The inner steps throw Error on failure, and the outermost one turns that into a log
 * entry, so a job's result does not depend on the audit log. Nothing is kept between calls: the
 * file is opened and closed for each record.
 */
#include "src/cloud/audit.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "src/errors.hpp"
#include "src/logging.hpp"

namespace lexora::cloud {

namespace fs = std::filesystem;

fs::path audit_log_path(const shell::App& app) {
    const fs::path& folder = app.paths().config;
    if (folder.empty()) throw Error("failed to resolve app data dir").caused_by("the configuration folder is unknown");
    return folder / kAuditFileName;
}

std::string rfc3339_local(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char date[32];
    std::strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
    long offset = local.tm_gmtoff;
    // tm_gmtoff counts seconds east of UTC. The sign is split off first so that the division and
    // the remainder work on a positive number: -12600 gives '-', 3 and 30, hence "-03:30".
    char sign = offset < 0 ? '-' : '+';
    offset = std::labs(offset);
    char zone[40];
    std::snprintf(zone, sizeof zone, "%c%02ld:%02ld", sign, offset / 3600, (offset % 3600) / 60);
    return std::string(date) + zone;
}

std::string audit_line(const AuditRecord& r, const std::string& at) {
    // ordered_json keeps insertion order, so the order of these assignments is the order of the
    // keys in the line.
    shell::ordered_json j;
    j["at"] = at;
    j["job_id"] = r.job_id;
    j["file"] = r.file;
    j["size_bytes"] = r.size_bytes;
    j["duration_seconds"] = r.duration_seconds;
    j["language"] = r.language;
    j["diarize"] = r.diarize;
    j["outcome"] = r.outcome;
    j["remote_deleted"] = r.remote_deleted;
    // A missing code is written as null, so the key is present in each line.
    j["error_code"] = r.error_code ? shell::ordered_json(*r.error_code) : shell::ordered_json(nullptr);
    // Indent -1 keeps the record on a single line. The replace handler substitutes bytes that are
    // not valid UTF-8, which a file name may contain, where the default handler would throw.
    return j.dump(-1, ' ', false, shell::ordered_json::error_handler_t::replace);
}

void append_audit_line(const fs::path& file, const AuditRecord& record) {
    std::string line = audit_line(record, rfc3339_local(std::time(nullptr))) + "\n";
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    if (ec) throw Error("create " + file.parent_path().string()).caused_by(ec.message());
    // The mode applies only when this call creates the file; an existing file keeps its
    // permissions.
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) throw Error("open " + file.string()).caused_by(std::strerror(errno));
    // One write of the whole line: concurrent runs never interleave within a line.
    ssize_t n = ::write(fd, line.data(), line.size());
    // Saved before close(), which may overwrite errno.
    int saved = errno;
    ::close(fd);
    // A short write sets no errno, hence the fixed text for that case.
    if (n != static_cast<ssize_t>(line.size()))
        throw Error("write " + file.string()).caused_by(n < 0 ? std::strerror(saved) : "short write");
}

void append_audit_record(const shell::App& app, const AuditRecord& record) {
    try {
        append_audit_line(audit_log_path(app), record);
    } catch (const Error& e) {
        LOG_ERROR("lexora::cloud", "could not write the cloud audit log: {}", e.text());
    } catch (const std::exception& e) {
        LOG_ERROR("lexora::cloud", "could not write the cloud audit log: {}", e.what());
    }
}

}  // namespace lexora::cloud
