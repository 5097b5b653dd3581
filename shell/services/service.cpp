/*
 * Turns a service's table of operations into one handler registered with the application, and
 * holds the helpers those operations share. A call is looked up by operation name, run at once or
 * on a spawned task, and answered with JSON or an error text. The argument readers report bad
 * input by throwing, so operations need no error replies of their own: the handler catches the
 * exception and sends its text. Base64 and UTF-8 helpers deal with raw bytes. The resource table
 * maps numeric ids to shared objects, and a mutex guards it because background operations may
 * reach it at the same time.
 */
#include "shell/services/service.hpp"

#include <limits>

namespace shell::services {

void Service::install(App& app) const {
    // The handler owns a copy of the table, so the Service can be a local that dies after install;
    // operations added later don't reach the handler. The App is held by plain pointer and must
    // outlive the handler.
    auto ops = std::make_shared<std::map<std::string, Entry>>(ops_);
    std::string name = name_;
    App* a = &app;
    app.register_service(name, [ops, name, a](Invocation& invocation, const std::string& operation) {
        auto it = ops->find(operation);
        if (it == ops->end()) {
            invocation.respond(false, App::not_found_text(invocation.cmd));
            return;
        }
        // The function and the operation name are captured by copy because a background run can
        // outlast the handler call, and Call keeps only a reference to the name.
        auto run = [a, fn = it->second.fn, operation](Invocation& inv) {
            Call call{*a, inv, operation};
            try {
                json value = fn(call);
                // A trial dump finds bad text while an error can still be sent. The ServiceError
                // thrown in the inner handler is caught by the outer one below and becomes the
                // reply.
                try {
                    (void)value.dump();  // the carriers send JSON text: every string must be UTF-8
                } catch (const json::type_error&) {
                    throw ServiceError("the answer of " + inv.cmd + " holds text that is not UTF-8");
                }
                inv.respond(true, std::move(value));
            } catch (const ServiceError& e) {
                inv.respond(false, e.what());
            } catch (const std::exception& e) {
                inv.respond(false, std::string(e.what()));
            }
        };
        if (it->second.run == Run::Inline) {
            run(invocation);
        } else {
            // The task gets its own copy of the invocation, since the handler returns before the
            // task has finished with it.
            a->spawn([run, inv = invocation]() mutable { run(inv); });
        }
    });
}

// ---- arguments ----

void invalid_arg(const Call& call, const std::string& key, const std::string& reason) {
    throw ServiceError("invalid args `" + key + "` for command `" + call.operation + "`: " + reason);
}

namespace {
// An explicit null counts as absent, so optional readers fall back and required ones report a
// missing key. The pointer refers into the call's own arguments and is valid only as long as they
// are.
const json* find_arg(const Call& call, const std::string& key) {
    const json& args = call.args();
    if (!args.is_object()) return nullptr;
    auto it = args.find(key);
    if (it == args.end() || it->is_null()) return nullptr;
    return &*it;
}
// Doesn't return, because invalid_arg throws; callers rely on that when they dereference the value
// straight afterwards.
void missing(const Call& call, const std::string& key) {
    invalid_arg(call, key, "command " + call.operation + " missing required key " + key);
}
}  // namespace

std::string arg_string(const Call& call, const std::string& key) {
    const json* v = find_arg(call, key);
    if (!v) missing(call, key);
    if (!v->is_string()) invalid_arg(call, key, "invalid type: expected a string");
    return v->get<std::string>();
}

std::optional<std::string> opt_string(const Call& call, const std::string& key) {
    const json* v = find_arg(call, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) invalid_arg(call, key, "invalid type: expected a string");
    return v->get<std::string>();
}

bool arg_bool(const Call& call, const std::string& key, bool fallback) {
    const json* v = find_arg(call, key);
    if (!v) return fallback;
    if (!v->is_boolean()) invalid_arg(call, key, "invalid type: expected a boolean");
    return v->get<bool>();
}

// Whole-valued floats count as integers: 3.0 gives 3, while 3.5 is refused because it differs from
// its truncated value. Negative numbers are refused, and absent or null gives nullopt.
std::optional<std::uint64_t> opt_u64(const Call& call, const std::string& key) {
    const json* v = find_arg(call, key);
    if (!v) return std::nullopt;
    if (v->is_number_unsigned()) return v->get<std::uint64_t>();
    if (v->is_number_integer() && v->get<std::int64_t>() >= 0) return static_cast<std::uint64_t>(v->get<std::int64_t>());
    if (v->is_number_float()) {
        double d = v->get<double>();
        if (d >= 0 && d == static_cast<double>(static_cast<std::uint64_t>(d)) && d < 1.8e19)
            return static_cast<std::uint64_t>(d);
    }
    invalid_arg(call, key, "invalid type: expected a non-negative integer");
}

std::uint64_t arg_u64(const Call& call, const std::string& key) {
    auto v = opt_u64(call, key);
    if (!v) missing(call, key);
    return *v;
}

// Unlike the other readers, this one accepts an explicit null as present and returns it, so the
// caller must check the type itself.
json arg_value(const Call& call, const std::string& key) {
    const json& args = call.args();
    if (!args.is_object() || !args.contains(key)) missing(call, key);
    return args.at(key);
}

std::string arg_bytes(const Call& call, const std::string& key) {
    const json* v = find_arg(call, key);
    if (!v) missing(call, key);
    try {
        return bytes_from_json(*v);
    } catch (const std::invalid_argument& e) {
        // Rethrown as a ServiceError so that the reply names the argument that held the bad bytes.
        invalid_arg(call, key, e.what());
    }
}

json arg_object(const Call& call, const std::string& key) {
    const json* v = find_arg(call, key);
    if (!v) return json::object();
    if (!v->is_object()) invalid_arg(call, key, "invalid type: expected an object");
    return *v;
}

// ---- base64 ----

namespace {
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
int decode_char(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

std::string base64_encode(const std::string& bytes) {
    std::string out;
    out.reserve((bytes.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // The casts stop a signed char from spreading its sign bit over the other bytes. "Man"
        // gives 0x4D616E, which splits into 19, 22, 5 and 46, hence "TWFu".
        std::uint32_t n = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8) | std::uint8_t(bytes[i + 2]);
        out += kAlphabet[n >> 18];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += kAlphabet[n & 63];
    }
    std::size_t rest = bytes.size() - i;
    // One leftover byte fills two characters: "M" becomes 0x4D0000, indexes 19 and 16, hence
    // "TQ==".
    if (rest == 1) {
        std::uint32_t n = std::uint8_t(bytes[i]) << 16;
        out += kAlphabet[n >> 18];
        out += kAlphabet[(n >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        std::uint32_t n = (std::uint8_t(bytes[i]) << 16) | (std::uint8_t(bytes[i + 1]) << 8);
        out += kAlphabet[n >> 18];
        out += kAlphabet[(n >> 12) & 63];
        out += kAlphabet[(n >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string base64_decode(const std::string& text) {
    if (text.size() % 4 != 0) throw std::invalid_argument("base64 text must have a length divisible by 4");
    std::string out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + k];
            // Padding is accepted only in the last two places of the final group. Once one "=" is
            // seen, the check below refuses a data character after it, as in "TQ=a".
            if (c == '=' && i + 4 == text.size() && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            if (pad) throw std::invalid_argument("invalid base64 padding");
            v[k] = decode_char(c);
            if (v[k] < 0) throw std::invalid_argument("invalid base64 character");
        }
        std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out += char(n >> 16);
        // Each "=" drops one output byte: "TQ==" has two and yields just "M".
        if (pad < 2) out += char((n >> 8) & 255);
        if (pad < 1) out += char(n & 255);
    }
    return out;
}

std::string bytes_from_json(const json& value) {
    if (value.is_string()) return base64_decode(value.get<std::string>());
    if (value.is_array()) {
        std::string out;
        out.reserve(value.size());
        for (auto& b : value) {
            if (!b.is_number_integer() || b.get<std::int64_t>() < 0 || b.get<std::int64_t>() > 255)
                throw std::invalid_argument("a byte array holds only integers 0..255");
            out += static_cast<char>(b.get<std::int64_t>());
        }
        return out;
    }
    throw std::invalid_argument("invalid type: expected base64 text or an array of bytes");
}

// ---- text ----

bool is_valid_utf8(const std::string& s) {
    std::size_t i = 0, n = s.size();
    while (i < n) {
        unsigned char c = s[i];
        std::size_t len;
        std::uint32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if ((c >> 5) == 6) {
            // The lead byte's high bits give the sequence length and its low bits start the code
            // point. E2 82 AC starts with 2 and ends as 0x20AC.
            len = 2;
            cp = c & 0x1f;
        } else if ((c >> 4) == 14) {
            len = 3;
            cp = c & 0x0f;
        } else if ((c >> 3) == 30) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + len > n) return false;
        for (std::size_t k = 1; k < len; ++k) {
            unsigned char cc = s[i + k];
            if ((cc >> 6) != 2) return false;
            cp = (cp << 6) | (cc & 0x3f);
        }
        // Decoding alone would let these through: C0 80 has a valid shape but yields 0, below the
        // two-byte minimum, and ED A0 80 yields the surrogate 0xD800.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10ffff)) ||
            (cp >= 0xd800 && cp <= 0xdfff))
            return false;
        i += len;
    }
    return true;
}

// ---- resources ----

Resources::Rid Resources::add(std::shared_ptr<void> value, std::string owner_window, std::string kind) {
    std::lock_guard lock(mutex_);
    // Ids only count up and are not reused after a close, so a stale id can't reach a newer
    // resource.
    Rid rid = next_++;
    entries_[rid] = Entry{std::move(value), std::move(owner_window), std::move(kind)};
    return rid;
}

// The kind check is what makes the unchecked cast in get<T> valid, so each kind must stand for one
// type. Unknown id, wrong kind and foreign window give the same error. The returned pointer keeps
// the object alive even if the id is closed meanwhile.
std::shared_ptr<void> Resources::get_raw(Rid rid, const std::string& kind, const std::string& window) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(rid);
    if (it == entries_.end() || it->second.kind != kind ||
        (!window.empty() && !it->second.owner.empty() && it->second.owner != window))
        throw ServiceError("resource id " + std::to_string(rid) + " is invalid");
    return it->second.value;
}

bool Resources::close(Rid rid, const std::string& window) {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(rid);
    if (it == entries_.end()) return false;
    if (!window.empty() && !it->second.owner.empty() && it->second.owner != window) return false;
    // Drops only the table's reference; a running operation may still hold the object. If this was
    // the last one, the destructor runs with the mutex held, so it must not call back into this
    // table.
    entries_.erase(it);
    return true;
}

bool Resources::contains(Rid rid) const {
    std::lock_guard lock(mutex_);
    return entries_.count(rid) > 0;
}

std::optional<std::string> Resources::kind_of(Rid rid) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(rid);
    if (it == entries_.end()) return std::nullopt;
    return it->second.kind;
}

std::size_t Resources::size() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

Resources& resources(App& app) {
    if (auto existing = app.try_state<Resources>()) return *existing;
    app.manage(std::make_shared<Resources>());  // a racing second manage keeps the first
    // Read again instead of returning the new object, so that racing callers all get the table
    // that was kept.
    return *app.try_state<Resources>();
}

}  // namespace shell::services
