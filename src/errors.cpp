/*
 * Builds error reports and turns them into text, JSON or a log line. An Error gathers a message,
 * causes and the place it was created; wrap and wrap_error put a new message on top of an existing
 * failure, and text lays out the whole report for log_error. CommandError goes its own way and
 * becomes a two-key JSON object.
 */
#include "src/errors.hpp"

#include <cstdio>

#include "src/logging.hpp"

namespace lexora {

namespace {

std::string format_location(const std::source_location& where) {
    return std::string(where.file_name()) + ":" + std::to_string(where.line()) + ":" + std::to_string(where.column());
}

// Indents every further line of a multi-line cause; empty lines stay empty.
void append_indented(std::string& out, const std::string& text, const std::string& indent) {
    // Splits at each line feed, so "a\n\nb" with a four-space indent is appended as "a", an empty
    // line and "    b". The first line gets no indent because the caller has already written what
    // precedes it.
    std::size_t start = 0;
    bool first = true;
    while (true) {
        std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!first) {
            out += '\n';
            if (!line.empty()) out += indent;
        }
        out += line;
        first = false;
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

}  // namespace

Error::Error(std::string message, std::source_location where)
    : message_(std::move(message)), location_(format_location(where)) {}

Error& Error::caused_by(std::string cause) & {
    causes_.push_back(std::move(cause));
    return *this;
}

Error&& Error::caused_by(std::string cause) && {
    causes_.push_back(std::move(cause));
    return std::move(*this);
}

Error Error::wrap(std::string context) const {
    Error outer(std::move(context));
    // The old message becomes the first cause and the old causes follow: "A" caused by "B",
    // wrapped in "C", has the message C and the causes A, B.
    outer.causes_.push_back(message_);
    outer.causes_.insert(outer.causes_.end(), causes_.begin(), causes_.end());
    // Replaces the location that the constructor took from this function.
    outer.location_ = location_;
    return outer;
}

std::string Error::text() const {
    std::string out = message_;
    if (!causes_.empty()) {
        out += "\n\nCaused by:";
        if (causes_.size() == 1) {
            out += "\n    ";
            append_indented(out, causes_[0], "    ");
        } else {
            for (std::size_t i = 0; i < causes_.size(); ++i) {
                // The number prefix is six characters wide ("   0: "), matching the six-space
                // indent of a cause's further lines.
                char number[32];
                std::snprintf(number, sizeof number, "%4zu: ", i);
                out += "\n";
                out += number;
                append_indented(out, causes_[i], "      ");
            }
        }
    }
    if (!location_.empty()) out += "\n\nLocation:\n    " + location_;
    return out;
}

Error wrap_error(const std::exception& inner, std::string context, std::source_location where) {
    // An Error keeps its causes and its own creation site; another exception contributes just its
    // what() text, and the site is the caller's.
    if (auto* report = dynamic_cast<const Error*>(&inner)) return report->wrap(std::move(context));
    Error outer(std::move(context), where);
    outer.caused_by(inner.what());
    return outer;
}

shell::ordered_json command_error_value(const CommandError& error) {
    shell::ordered_json v;
    v["code"] = error.code;
    v["message"] = error.message;
    return v;
}

void log_error(const std::optional<Error>& error) {
    if (error) log_error(*error);
}

void log_error(const Error& error) { LOG_ERROR("lexora::error", "Error: {}", error.text()); }

}  // namespace lexora
