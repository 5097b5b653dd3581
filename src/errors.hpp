#pragma once
// The backend's error values. Commands and helpers throw them; the dispatcher answers the call
// with their text. `Error` is the error report (message, causes, creation site); `CommandError`
// is the {code, message} failure of the cloud commands; `FixedFailure` answers a fixed text.
#include <exception>
#include <optional>
#include <source_location>
#include <string>
#include <vector>

#include "shell/json.hpp"

namespace lexora {

class Error : public std::exception {
public:
    explicit Error(std::string message, std::source_location where = std::source_location::current());

    // Appends an underlying error (the one directly below comes first).
    Error& caused_by(std::string cause) &;
    Error&& caused_by(std::string cause) &&;

    // A new report whose message is `context` and whose causes are this report's message and
    // causes; the creation site stays that of the original report.
    Error wrap(std::string context) const;

    const std::string& message() const { return message_; }
    const std::vector<std::string>& causes() const { return causes_; }
    const std::string& location() const { return location_; }
    void set_location(std::string location) { location_ = std::move(location); }

    // The display text: the message alone.
    const char* what() const noexcept override { return message_.c_str(); }
    // The error text: message, "Caused by:" with the causes, "Location:" with the creation site.
    std::string text() const;

private:
    std::string message_;
    std::vector<std::string> causes_;
    std::string location_;
};

// Wraps any exception as an error report with `context` as its message.
Error wrap_error(const std::exception& inner, std::string context,
                 std::source_location where = std::source_location::current());

class CommandError : public std::exception {
public:
    CommandError(std::string code, std::string message) : code(std::move(code)), message(std::move(message)) {}
    std::string code;
    std::string message;
    const char* what() const noexcept override { return message.c_str(); }
    std::string text() const { return "[" + code + "] " + message; }
};

shell::ordered_json command_error_value(const CommandError& error);

// A failure answered with exactly this text (no causes, no location).
class FixedFailure : public std::exception {
public:
    explicit FixedFailure(std::string text) : text(std::move(text)) {}
    std::string text;
    const char* what() const noexcept override { return text.c_str(); }
};

// Logs "Error: <error text>" at ERROR under the target "lexora::error"; nothing when empty.
void log_error(const std::optional<Error>& error);
void log_error(const Error& error);

}  // namespace lexora
