/*
 * Holds settings as one JSON object in memory and mirrors it to a file. A change edits entries_
 * and records the key under mutex_; then changed() arms the timer and calls the listeners with no
 * lock of the store held. The saver thread waits for the deadline and runs save(), which compares
 * the file with the base, takes in foreign edits, writes a temporary file and renames it. save()
 * takes save_mutex_ first, then mutex_ and own_mutex_ in turn, never both at once, so readers do
 * not wait for the disk. StoreCollection hands out one shared store per normalised path.
 */
#include "shell/store.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "shell/app.hpp"
#include "shell/strict_json.hpp"

namespace shell {

namespace {

// Reads a whole file; throws the errno of the failing call.
std::string read_whole_file(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    // Thrown as a plain int, so callers catch int; a handler for std::exception would not see it.
    if (fd < 0) throw errno;
    std::string out;
    char buffer[16384];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            throw err;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

// The file's content, or nothing when it cannot be read (it does not exist, for example).
std::optional<std::string> read_if_possible(const std::filesystem::path& file) {
    try {
        return read_whole_file(file);
    } catch (int) {
        return std::nullopt;
    }
}

// The file's object, or nothing when the text is not one JSON object.
std::optional<json> object_of(const std::string& text) {
    try {
        json value = parse_json_document(text);
        if (value.is_object()) return value;
    } catch (const std::exception&) {
        // Not JSON, or too deeply nested: nothing in it to keep.
    }
    return std::nullopt;
}

// Appends to the full name, so settings.json gives settings.json.store.tmp in the same folder;
// rename() cannot cross file systems, so the two must stay side by side.
std::filesystem::path temporary_of(const std::filesystem::path& file) {
    std::filesystem::path tmp = file;
    tmp += ".store.tmp";
    return tmp;
}

// Writes all of `content` to `path` (created or emptied, with `mode`), flushed to the disk when
// `sync`. Throws StoreError.
void write_file(const std::filesystem::path& path, const std::string& content, mode_t mode, bool sync) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) throw StoreError(StoreError::Kind::Io, os_error_text(errno));
    std::size_t done = 0;
    while (done < content.size()) {
        ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            throw StoreError(StoreError::Kind::Io, os_error_text(err));
        }
        done += static_cast<std::size_t>(n);
    }
    if (sync && ::fsync(fd) != 0) {
        int err = errno;
        ::close(fd);
        throw StoreError(StoreError::Kind::Io, os_error_text(err));
    }
    if (::close(fd) != 0) throw StoreError(StoreError::Kind::Io, os_error_text(errno));
}

// Writes `content` to the temporary file beside `file` and flushes it to the disk. Throws StoreError.
void write_temporary(const std::filesystem::path& file, const std::string& content) {
    std::error_code ec;
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), ec);
    write_file(temporary_of(file), content, 0666, true);
}

// Keeps the text of a file that is about to be replaced but could not be read as settings beside
// it, as "<name>.damaged", so that a hand edit with a typo is not lost. Throws StoreError.
void keep_damaged_copy(const std::filesystem::path& file, const std::string& text) {
    std::filesystem::path copy = file;
    copy += ".damaged";
    write_file(copy, text, 0600, false);
}

bool blank(const std::string& text) { return text.find_first_not_of(" \t\r\n") == std::string::npos; }

// Puts the written (and flushed) temporary file in place of `file`, and flushes the folder so
// that the new name outlives a power loss too. Throws StoreError.
void replace_with_temporary(const std::filesystem::path& file) {
    if (::rename(temporary_of(file).c_str(), file.c_str()) != 0)
        throw StoreError(StoreError::Kind::Io, os_error_text(errno));
    sync_folder_of(file);
}

// An outside edit that keeps landing while the store saves is taken in this many times at most.
constexpr int kSaveAttempts = 5;

std::string debug_quote(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

const char* type_word(const json& v) {
    switch (v.type()) {
        case json::value_t::null: return "null";
        case json::value_t::boolean: return "boolean";
        case json::value_t::number_integer:
        case json::value_t::number_unsigned: return "integer";
        case json::value_t::number_float: return "floating point";
        case json::value_t::string: return "string";
        case json::value_t::array: return "sequence";
        default: return "value";
    }
}

}  // namespace

// ---- errors and the document reader ----

StoreError::StoreError(Kind kind, std::string detail)
    : std::runtime_error(detail), kind_(kind), detail_(std::move(detail)) {}

std::string StoreError::debug() const {
    return std::string(kind_ == Kind::Io ? "Io(" : "Json(") + debug_quote(detail_) + ")";
}

std::string os_error_text(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

void sync_folder_of(const std::filesystem::path& file) noexcept {
    std::filesystem::path folder = file.parent_path();
    int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

int sync_file_contents(const std::filesystem::path& file) noexcept {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno;
    int result = ::fsync(fd);
    int err = errno;
    ::close(fd);
    // errno means something only when fsync() failed, so the result is tested first; EINVAL marks
    // a file that does not support flushing.
    return result != 0 && err != EINVAL ? err : 0;
}

void replace_file_durably(const std::filesystem::path& file, const std::string& content, mode_t mode) {
    std::filesystem::path temporary = file;
    temporary += ".tmp";
    try {
        write_file(temporary, content, mode, true);
        if (::rename(temporary.c_str(), file.c_str()) != 0) throw StoreError(StoreError::Kind::Io, os_error_text(errno));
    } catch (...) {
        // A refused write leaves no part behind: on a disk short of files it would hold one.
        ::unlink(temporary.c_str());
        throw;
    }
    sync_folder_of(file);
}

json parse_json_document(const std::string& text, std::size_t max_depth) {
    // The nesting error is itself a json::exception, so its handler has to come first; swapped,
    // its own message would be lost.
    try {
        return parse_json_limited(text, max_depth);
    } catch (const JsonNestingError&) {
        throw JsonDocumentError("recursion limit exceeded: nesting deeper than " + std::to_string(max_depth) + " levels");
    } catch (const json::exception& e) {
        throw JsonDocumentError(e.what());
    }
}

// ---- the store ----

Store::Store(std::filesystem::path file, StoreOptions options) : file_(std::move(file)), options_(std::move(options)) {
    // Defaults go in first and the file's members over them: defaults {"a":1,"b":2} with a file
    // {"b":3} give {"a":1,"b":3}.
    entries_ = options_.defaults.is_object() ? options_.defaults : json::object();
    try {
        json loaded = parse_json_document(read_whole_file(file_));
        if (loaded.is_object()) {
            for (auto& [key, value] : loaded.items()) entries_[key] = value;
            // The text is not kept, so the first save compares an existing file with the base key
            // by key. loaded may be moved only now that the loop has copied its values.
            set_base(std::move(loaded), std::nullopt);
        }
    } catch (...) {
        // A missing, unreadable or malformed file: start from the defaults.
    }
    // Started last: the thread uses the members, and the code above touches entries_ without a
    // lock.
    saver_ = std::thread([this] { saver_loop(); });
}

// The saver leaves its loop without saving a pending deadline, so the flag is read under the same
// lock that sets stop_, and the save runs here after the join. A save the saver has already begun
// has cleared its deadline, and join() waits for it.
Store::~Store() {
    bool pending;
    {
        std::lock_guard lock(timer_mutex_);
        stop_ = true;
        pending = deadline_.has_value();
    }
    timer_cv_.notify_all();
    if (saver_.joinable()) saver_.join();
    if (pending) {
        try {
            save();
        } catch (...) {
        }
    }
}

std::optional<json> Store::get(const std::string& key) const {
    std::lock_guard lock(mutex_);
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::nullopt;
    return *it;
}

// An equal value still counts as a change: it is recorded, announced and saved. Entry and change
// record are updated under one lock, so save() never sees one without the other.
void Store::set(const std::string& key, json value) {
    {
        std::lock_guard lock(mutex_);
        entries_[key] = value;
        note_local_change(key);
    }
    changed(key, value);
}

bool Store::remove(const std::string& key) {
    bool removed;
    {
        std::lock_guard lock(mutex_);
        removed = entries_.erase(key) > 0;
        // The record outlives the entry; it tells save() not to bring the key back from the file.
        if (removed) note_local_change(key);
    }
    if (removed) changed(key, std::nullopt);
    return removed;
}

bool Store::has(const std::string& key) const {
    std::lock_guard lock(mutex_);
    return entries_.contains(key);
}

std::vector<std::string> Store::keys() const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> out;
    for (auto& [key, value] : entries_.items()) out.push_back(key);
    return out;
}

std::vector<json> Store::values() const {
    std::lock_guard lock(mutex_);
    std::vector<json> out;
    for (auto& [key, value] : entries_.items()) out.push_back(value);
    return out;
}

std::vector<std::pair<std::string, json>> Store::entries() const {
    std::lock_guard lock(mutex_);
    std::vector<std::pair<std::string, json>> out;
    for (auto& [key, value] : entries_.items()) out.emplace_back(key, value);
    return out;
}

json Store::entries_object() const {
    std::lock_guard lock(mutex_);
    return entries_;
}

std::size_t Store::length() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void Store::clear() {
    std::vector<std::string> removed;
    {
        std::lock_guard lock(mutex_);
        for (auto& [key, value] : entries_.items()) {
            removed.push_back(key);
            note_local_change(key);
        }
        entries_ = json::object();
    }
    for (auto& key : removed) changed(key, std::nullopt);
    // An already empty store announces nothing, so changed() never armed the timer; this still
    // gets the file rewritten.
    if (removed.empty()) schedule_save();
}

// With defaults {"a":1} and entries {"a":2,"b":3}, listeners hear that b is deleted and then that
// a is 1. Keys whose value already equals the default are recorded as local changes but not
// announced.
void Store::reset() {
    json before;
    json after = options_.defaults.is_object() ? options_.defaults : json::object();
    {
        std::lock_guard lock(mutex_);
        before = std::move(entries_);
        entries_ = after;
        // The whole store was replaced on purpose: every key it held or holds is a local change.
        for (auto& [key, value] : before.items()) note_local_change(key);
        for (auto& [key, value] : after.items()) note_local_change(key);
    }
    bool any = false;
    for (auto& [key, value] : before.items())
        if (!after.contains(key)) {
            changed(key, std::nullopt);
            any = true;
        }
    for (auto& [key, value] : after.items()) {
        auto it = before.find(key);
        if (it == before.end() || *it != value) {
            changed(key, value);
            any = true;
        }
    }
    if (!any) schedule_save();
}

void Store::reload() {
    std::string text;
    try {
        text = read_whole_file(file_);
    } catch (int err) {
        throw StoreError(StoreError::Kind::Io, os_error_text(err));
    }
    json loaded;
    try {
        loaded = parse_json_document(text);
    } catch (const JsonDocumentError& e) {
        throw StoreError(StoreError::Kind::Json, e.what());
    }
    if (!loaded.is_object())
        throw StoreError(StoreError::Kind::Json, std::string("invalid type: ") + type_word(loaded) + ", expected a map");
    merge(loaded);
}

void Store::merge(const json& object) {
    if (!object.is_object()) return;
    std::lock_guard lock(mutex_);
    for (auto& [key, value] : object.items()) entries_[key] = value;
    // A reload is asked for after the changes made so far: the file it read is newer than they are.
    local_changes_.clear();
    // Entries missing from the object are also missing from the new base, so the next save writes
    // them instead of treating them as deleted outside.
    set_base(object, std::nullopt);
}

void Store::merge_outside_edit(const json& object) {
    if (!object.is_object()) return;
    std::lock_guard lock(mutex_);
    for (auto& [key, value] : object.items())
        if (!local_changes_.contains(key)) entries_[key] = value;
    set_base(object, std::nullopt);
}

json Store::with_local_changes(const json& object) const {
    json out = object;
    std::lock_guard lock(mutex_);
    for (auto& [key, number] : local_changes_) {
        auto it = entries_.find(key);
        if (it != entries_.end())
            out[key] = *it;
        else
            out.erase(key);
    }
    return out;
}

// Numbers rise across all keys, and a later change of a key replaces its number; save() relies on
// this to tell the changes it wrote from newer ones.
void Store::note_local_change(const std::string& key) { local_changes_[key] = ++change_count_; }

void Store::set_base(json object, std::optional<std::string> text) {
    base_ = std::move(object);
    base_text_ = std::move(text);
}

// A three-way merge of base, file and entries. With base {"a":1,"b":2}, file {"a":9} and no local
// change, a becomes 9 and b is removed; with a local change of a, the store's a stays and b is
// still removed.
bool Store::take_in_outside_edit(const json& file_object) {
    // Compared by JSON text, so that 1 and 1.0 (or another member order) count as an edit.
    bool changed = false;
    for (auto& [key, value] : file_object.items()) {
        if (local_changes_.contains(key)) continue;
        auto before = base_.find(key);
        if (before != base_.end() && before->dump() == value.dump()) continue;
        entries_[key] = value;
        changed = true;
    }
    // Only keys of the base can count as deleted outside: an entry the file never held, such as a
    // default not yet saved, stays.
    for (auto& [key, value] : base_.items()) {
        if (file_object.contains(key) || local_changes_.contains(key)) continue;
        if (entries_.erase(key) > 0) changed = true;
    }
    return changed;
}

void Store::save() {
    // Saves share one temporary file name, so the saver thread and direct callers must take turns.
    std::lock_guard serial(save_mutex_);
    std::optional<std::string> on_disk = read_if_possible(file_);
    for (int attempt = 1;; ++attempt) {
        json written;
        std::string content;
        std::uint64_t last_change;
        bool took_outside_edit = false;
        bool replaces_damaged = false;
        {
            std::lock_guard lock(mutex_);
            // The file changed since the store last loaded or saved it: take that edit in first.
            // A file that is not one JSON object has no settings to take in; it is replaced, and
            // its text kept beside it.
            if (on_disk && on_disk != base_text_) {
                if (auto object = object_of(*on_disk)) {
                    took_outside_edit = take_in_outside_edit(*object);
                    set_base(std::move(*object), on_disk);
                } else {
                    replaces_damaged = !blank(*on_disk);
                }
            }
            // Entries and change number are taken together, so last_change covers exactly the
            // changes in this snapshot.
            written = entries_;
            last_change = change_count_;
        }
        content = written.dump(2, ' ', false, json::error_handler_t::replace);
        std::uint64_t number;
        {
            std::lock_guard lock(own_mutex_);
            number = ++save_count_;
            // Set before the rename, as a watcher may report the new content before save()
            // returns.
            saving_ = content;
            saving_number_ = number;
            if (took_outside_edit) unannounced_outside_edit_ = number;
        }
        try {
            write_temporary(file_, content);
            // An edit that landed while the temporary file was written is taken in as well.
            std::optional<std::string> now = read_if_possible(file_);
            // Attempts 1 to 4 can start over with the newer text, which also rebuilds the content;
            // the fifth goes on to the rename so that save() ends.
            if (now != on_disk && attempt < kSaveAttempts) {
                on_disk = std::move(now);
                continue;
            }
            // Copied before the rename, so that a failed copy leaves the damaged file in place.
            // on_disk has a value whenever the flag is set.
            if (replaces_damaged) keep_damaged_copy(file_, *on_disk);
            replace_with_temporary(file_);
        } catch (...) {
            ::unlink(temporary_of(file_).c_str());  // a refused save leaves no part behind
            std::lock_guard lock(own_mutex_);
            saving_.reset();
            throw;
        }
        {
            std::lock_guard lock(mutex_);
            set_base(std::move(written), content);
            // If the snapshot was taken at number 7, a change numbered 7 is dropped as saved,
            // while one numbered 8, made during the write, stays a local change.
            std::erase_if(local_changes_, [&](const auto& change) { return change.second <= last_change; });
        }
        // The fields change under one lock, so is_own_save() sees no gap between the save in
        // progress and the finished one.
        std::lock_guard lock(own_mutex_);
        last_saved_ = std::move(content);
        last_saved_number_ = number;
        saving_.reset();
        return;
    }
}

// False once the saver has started on the save, and still true after a direct save(), which does
// not touch the deadline.
bool Store::has_pending_save() const {
    std::lock_guard lock(timer_mutex_);
    return deadline_.has_value();
}

bool Store::is_own_save(const std::string& content) const {
    std::lock_guard lock(own_mutex_);
    return (last_saved_ && *last_saved_ == content) || (saving_ && *saving_ == content);
}

bool Store::take_outside_edit(const std::string& content) {
    std::lock_guard lock(own_mutex_);
    if (!unannounced_outside_edit_) return false;
    // If save 4 took the edit in and save 5 followed, the content of save 5 clears the mark, since
    // 5 >= 4; text that matches neither stored content leaves it.
    std::uint64_t since = *unannounced_outside_edit_;
    bool carries = (last_saved_ && *last_saved_ == content && last_saved_number_ >= since) ||
                   (saving_ && *saving_ == content && saving_number_ >= since);
    if (carries) unannounced_outside_edit_.reset();
    return carries;
}

Store::SubscriptionId Store::subscribe(Listener listener) {
    std::lock_guard lock(listeners_mutex_);
    SubscriptionId id = next_id_++;
    listeners_.emplace(id, std::make_shared<Listener>(std::move(listener)));
    return id;
}

void Store::unsubscribe(SubscriptionId id) {
    std::lock_guard lock(listeners_mutex_);
    listeners_.erase(id);
}

// Must be called without mutex_ held, as a listener may call back into the store and the mutex is
// not recursive. Listeners run on the caller's thread, in order of subscription.
void Store::changed(const std::string& key, const std::optional<json>& value) {
    schedule_save();
    std::vector<std::shared_ptr<Listener>> listeners;
    {
        std::lock_guard lock(listeners_mutex_);
        for (auto& [id, listener] : listeners_) listeners.push_back(listener);
    }
    for (auto& listener : listeners) {
        try {
            (*listener)(key, value);
        } catch (...) {
            // A failing listener does not stop the others.
        }
    }
}

void Store::schedule_save() {
    {
        std::lock_guard lock(timer_mutex_);
        // With a 100 ms delay, changes at 0, 60 and 120 ms lead to one save at about 220 ms.
        deadline_ = options_.clock->now() + options_.auto_save_delay;
    }
    timer_cv_.notify_all();
}

void Store::saver_loop() {
    std::unique_lock lock(timer_mutex_);
    while (!stop_) {
        if (!deadline_) {
            timer_cv_.wait(lock);
            continue;
        }
        if (auto now = options_.clock->now(); now < *deadline_) {
            // Rounded up, because 0.4 ms cut to 0 would make the loop spin. The clock is asked
            // again after each wait, so a short or spurious wake-up does not save early.
            auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline_ - now);
            timer_cv_.wait_for(lock, options_.clock->wait_slice(left));
            continue;
        }
        // Cleared before the save, so that a change made during it sets a new deadline that the
        // next round sees.
        deadline_.reset();
        lock.unlock();
        try {
            save();
        } catch (...) {
            // The next change schedules another attempt.
        }
        lock.lock();
    }
}

// ---- the collection ----

std::shared_ptr<Store> StoreCollection::open(const std::filesystem::path& file, const StoreOptions& options) {
    // Normalising works on the text alone: a/./b.json and a/b.json share a store, while a link to
    // the same file gets its own.
    std::filesystem::path key = file.lexically_normal();
    std::lock_guard lock(mutex_);
    auto it = stores_.find(key);
    if (it != stores_.end()) return it->second;
    auto store = std::make_shared<Store>(key, options);
    stores_.emplace(key, store);
    return store;
}

std::shared_ptr<Store> StoreCollection::find(const std::filesystem::path& file) const {
    std::lock_guard lock(mutex_);
    auto it = stores_.find(file.lexically_normal());
    return it == stores_.end() ? nullptr : it->second;
}

void StoreCollection::save_all() {
    // Copied so that the lock is free during the disk work; the shared pointers keep the stores
    // alive.
    std::vector<std::shared_ptr<Store>> stores;
    {
        std::lock_guard lock(mutex_);
        for (auto& [path, store] : stores_) stores.push_back(store);
    }
    for (auto& store : stores) {
        if (!store->has_pending_save()) continue;
        try {
            store->save();
        } catch (...) {
        }
    }
}

StoreCollection& store_collection(App& app) {
    if (auto existing = app.try_state<StoreCollection>()) return *existing;
    app.manage(std::make_shared<StoreCollection>());
    return *app.try_state<StoreCollection>();
}

}  // namespace shell
