#pragma once
// The framework of the shell services that pages call as "plugin:<service>|<operation>".
//
// A service is a table of operations. Each operation takes the call (arguments, calling window)
// and returns its JSON answer or throws ServiceError (answered with exactly its text). An
// operation that may block (files, network, waiting for data) is marked Run::Background and runs
// on a task of the shell's runtime, never on the event-loop thread.
//
// Conventions shared by every service:
// - arguments are one JSON object with camelCase names; a missing or mistyped argument is
//   answered with "invalid args `<name>` for command `<operation>`: <reason>";
// - binary data travels as standard base64 text (RFC 4648, with padding). Inputs also accept a
//   JSON array of byte values 0..255; answers always use base64;
// - resource ids (open stores, HTTP requests and bodies, open files) are positive integers from
//   one table per application (`Resources`).
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "shell/app.hpp"
#include "shell/json.hpp"

namespace shell::services {

struct ServiceError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class Run { Inline, Background };

struct Call {
    App& app;
    Invocation& invocation;
    const std::string& operation;
    const json& args() const { return invocation.args; }
    const std::string& window() const { return invocation.window; }
};

using Operation = std::function<json(Call&)>;

class Service {
public:
    explicit Service(std::string name) : name_(std::move(name)) {}
    Service& op(const std::string& operation, Operation fn, Run run = Run::Inline) {
        ops_[operation] = {std::move(fn), run};
        return *this;
    }
    const std::string& name() const { return name_; }
    // Registers the service with the application (call order = registration order).
    void install(App& app) const;

private:
    struct Entry {
        Operation fn;
        Run run;
    };
    std::string name_;
    std::map<std::string, Entry> ops_;
};

// ---- arguments ----

[[noreturn]] void invalid_arg(const Call& call, const std::string& key, const std::string& reason);
std::string arg_string(const Call& call, const std::string& key);
std::optional<std::string> opt_string(const Call& call, const std::string& key);
bool arg_bool(const Call& call, const std::string& key, bool fallback);
std::uint64_t arg_u64(const Call& call, const std::string& key);
std::optional<std::uint64_t> opt_u64(const Call& call, const std::string& key);
json arg_value(const Call& call, const std::string& key);                   // required, any JSON
std::string arg_bytes(const Call& call, const std::string& key);            // base64 text or byte array
// The object under `key` (an empty object when absent or null); other types are refused.
json arg_object(const Call& call, const std::string& key);

// ---- base64 (standard alphabet, padded) ----
std::string base64_encode(const std::string& bytes);
// Throws std::invalid_argument on text that is not base64.
std::string base64_decode(const std::string& text);
// A JSON value holding bytes (base64 text or an array of 0..255) → the bytes; throws std::invalid_argument.
std::string bytes_from_json(const json& value);

// True when the bytes are well-formed UTF-8 (no overlong forms, surrogates or values past U+10FFFF).
bool is_valid_utf8(const std::string& bytes);

// ---- resources ----

class Resources {
public:
    using Rid = std::uint64_t;
    Rid add(std::shared_ptr<void> value, std::string owner_window, std::string kind);
    // The resource of that id and kind; throws ServiceError when it is not open (or belongs to
    // another window and `owner_window` is not empty).
    template <class T>
    std::shared_ptr<T> get(Rid rid, const std::string& kind, const std::string& window = {}) const {
        return std::static_pointer_cast<T>(get_raw(rid, kind, window));
    }
    bool close(Rid rid, const std::string& window = {});
    bool contains(Rid rid) const;
    std::optional<std::string> kind_of(Rid rid) const;
    std::size_t size() const;

private:
    std::shared_ptr<void> get_raw(Rid rid, const std::string& kind, const std::string& window) const;
    struct Entry {
        std::shared_ptr<void> value;
        std::string owner;  // "" = every window
        std::string kind;
    };
    mutable std::mutex mutex_;
    std::map<Rid, Entry> entries_;
    Rid next_ = 1;
};

// The application's resource table (created on first use).
Resources& resources(App& app);

}  // namespace shell::services
