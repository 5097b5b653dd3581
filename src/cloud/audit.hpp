#pragma once
// The cloud audit log "cloud_audit.jsonl": one compact JSON line per cloud job, appended only.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <optional>
#include <string>

#include "shell/app.hpp"

namespace lexora::cloud {

inline constexpr const char* kAuditFileName = "cloud_audit.jsonl";

struct AuditRecord {
    std::string job_id;
    std::string file;
    std::uint64_t size_bytes = 0;
    std::uint64_t duration_seconds = 0;
    std::string language;
    bool diarize = false;
    std::string outcome;  // "completed", "failed", "cancelled"
    bool remote_deleted = false;
    std::optional<std::string> error_code;
};

// Throws lexora::Error "failed to resolve app data dir".
std::filesystem::path audit_log_path(const shell::App& app);

// RFC 3339 local time with whole seconds and a numeric offset with a colon ("+01:00", never "Z").
std::string rfc3339_local(std::time_t when);
// The line without its line feed, "at" given.
std::string audit_line(const AuditRecord& record, const std::string& at);

// Appends one line to the file; throws lexora::Error.
void append_audit_line(const std::filesystem::path& file, const AuditRecord& record);
// Appends to the application's audit log; a failure is logged at ERROR, never thrown.
void append_audit_record(const shell::App& app, const AuditRecord& record);

}  // namespace lexora::cloud
