#pragma once
// The transcribe command (one file through the cloud transcription service, with stage,
// progress and segment events, cancellation, remote clean-up and an audit line) and
// cloud_audit_path.
#include <optional>
#include <string>

#include "src/dispatch.hpp"

namespace lexora::cmd {

struct TranscribeOptions {
    std::string path;
    std::optional<std::string> lang;
    std::optional<bool> diarize;
};

// Reads the "options" argument (throws DecodeError).
TranscribeOptions decode_transcribe_options(const json& v);
// "es-ES" for a language that reads es-es after trimming and lower-casing, else "es-US".
std::string cloud_language(const std::optional<std::string>& lang);

json transcribe(CommandContext& ctx);
json cloud_audit_path(CommandContext& ctx);

}  // namespace lexora::cmd
