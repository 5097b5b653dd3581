#pragma once
// The settings store: a key-value store kept in one JSON file (a JSON object of keys), shared
// by every holder in the process. One instance per file: the first opening fixes its options.
// Changes are saved as a whole after a debounce delay (temporary file, fsync, rename, fsync of the
// folder); every set or delete is announced to the subscribers; a reload merges the file into the
// entries.
//
// Edits of the file from outside are never overwritten unseen. The store remembers the file's
// object as it last loaded, merged or saved it (the base) and which keys it changed since (local
// changes). Just before a save it reads the file; when the file differs from the base, the store
// takes the outside edit first: a key with a local change keeps the store's value, every other
// key follows the file (a key the file no longer holds is removed). Such a save is marked as
// carrying an outside edit, so the watcher of the file announces it (take_outside_edit).
#include <sys/types.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "shell/clock.hpp"
#include "shell/json.hpp"

namespace shell {

class App;

// A failure of the store. `debug()` is the diagnostic form ("Io(...)", "Json(...)").
class StoreError : public std::runtime_error {
public:
    enum class Kind { Io, Json };
    StoreError(Kind kind, std::string detail);
    Kind kind() const { return kind_; }
    const std::string& detail() const { return detail_; }
    std::string debug() const;

private:
    Kind kind_;
    std::string detail_;
};

// Reads one JSON document: any value, then nothing but whitespace; nesting deeper than
// `max_depth` levels is refused. Throws JsonDocumentError with the reader's message.
struct JsonDocumentError : std::runtime_error {
    using std::runtime_error::runtime_error;
};
inline constexpr std::size_t kMaxJsonDepth = 128;
json parse_json_document(const std::string& text, std::size_t max_depth = kMaxJsonDepth);

// "Permission denied (os error 13)"
std::string os_error_text(int err);

// Flushes the folder that holds `file` to the disk, so that a rename into it outlives a power
// loss. Best effort: a folder that cannot be opened or flushed is left as it is.
void sync_folder_of(const std::filesystem::path& file) noexcept;

// Flushes a written file's contents to the disk: 0, or the errno of the failure. A file that
// cannot be flushed (a pipe) counts as flushed.
int sync_file_contents(const std::filesystem::path& file) noexcept;

// Replaces `file` with `content` so that a power loss leaves the old or the new text, never a
// part: "<file>.tmp" (created with `mode`) is written and flushed, renamed over the file, and the
// folder flushed. Throws StoreError.
void replace_file_durably(const std::filesystem::path& file, const std::string& content, mode_t mode);

struct StoreOptions {
    std::chrono::milliseconds auto_save_delay{100};  // each change restarts it
    json defaults = json::object();                  // entries of a store without a file, and of reset()
    std::shared_ptr<const Clock> clock = steady_clock();  // what the save delay goes by
};

class Store {
public:
    // key, and the new value (none: the key was deleted)
    using Listener = std::function<void(const std::string& key, const std::optional<json>& value)>;
    using SubscriptionId = std::uint64_t;

    // Opens the store; a missing, unreadable or malformed file gives the defaults (no failure).
    Store(std::filesystem::path file, StoreOptions options);
    ~Store();  // saves a pending change, then stops the saver
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    const std::filesystem::path& path() const { return file_; }
    const StoreOptions& options() const { return options_; }

    std::optional<json> get(const std::string& key) const;
    void set(const std::string& key, json value);
    bool remove(const std::string& key);  // false when the key was absent
    bool has(const std::string& key) const;
    std::vector<std::string> keys() const;
    std::vector<json> values() const;
    std::vector<std::pair<std::string, json>> entries() const;
    json entries_object() const;  // a copy of all entries as one object
    std::size_t length() const;
    void clear();  // removes every entry
    void reset();  // back to the defaults

    // Re-reads the file and merges it: each member replaces or adds its entry; entries the file
    // no longer holds stay. Not announced to the subscribers. Throws StoreError when the file
    // cannot be read or is not one JSON object.
    void reload();
    // Merges the members of an object into the entries as reload() does (not announced). Both
    // are asked for after the changes made so far, so the file's values win over them.
    void merge(const json& object);
    // An outside edit of the file, already parsed: merges it as merge() does, except that keys
    // with a local change not yet saved keep the store's value (that change is newer and its
    // save is pending). Not announced.
    void merge_outside_edit(const json& object);
    // The file's object as it will read once the pending local changes are saved: `object` with
    // each locally changed key set to the store's value (or removed, when the store deleted it).
    json with_local_changes(const json& object) const;
    // Writes all entries now (temporary file, fsync, rename). Throws StoreError.
    void save();
    bool has_pending_save() const;

    // True when `content` is exactly what the store last wrote to its file (or is writing now):
    // a change notification for that content is the store's own save, not an outside edit.
    bool is_own_save(const std::string& content) const;
    // True once for a save of the store that took in an outside edit (see above), when `content`
    // is that save's content or a later save's: the caller announces the edit. A read of an
    // older save of the store's answers false and leaves the mark.
    bool take_outside_edit(const std::string& content);

    SubscriptionId subscribe(Listener listener);
    void unsubscribe(SubscriptionId id);

private:
    void changed(const std::string& key, const std::optional<json>& value);
    void schedule_save();
    void saver_loop();
    void note_local_change(const std::string& key);  // with mutex_ held
    bool take_in_outside_edit(const json& file_object);  // with mutex_ held; true when a key changed
    void set_base(json object, std::optional<std::string> text);  // with mutex_ held

    const std::filesystem::path file_;
    const StoreOptions options_;

    mutable std::mutex mutex_;  // entries_, base_, base_text_, local_changes_, change_count_
    json entries_ = json::object();
    json base_ = json::object();            // the file's object as last loaded, merged or saved
    std::optional<std::string> base_text_;  // the file's exact content then, when known
    std::map<std::string, std::uint64_t> local_changes_;  // key -> number of its latest change
    std::uint64_t change_count_ = 0;

    mutable std::mutex listeners_mutex_;
    std::map<SubscriptionId, std::shared_ptr<Listener>> listeners_;
    SubscriptionId next_id_ = 1;

    std::mutex save_mutex_;  // one save at a time
    mutable std::mutex own_mutex_;
    std::optional<std::string> last_saved_;  // the file content of the last successful save
    std::optional<std::string> saving_;      // the content of the save in progress
    std::uint64_t save_count_ = 0, last_saved_number_ = 0, saving_number_ = 0;
    std::optional<std::uint64_t> unannounced_outside_edit_;  // number of the save that took one in

    mutable std::mutex timer_mutex_;
    std::condition_variable timer_cv_;
    std::optional<Clock::time_point> deadline_;  // by options_.clock
    bool stop_ = false;
    std::thread saver_;
};

// The process's open stores, one per file path.
class StoreCollection {
public:
    // The store already open for `file` (whatever options it was opened with), or a new one.
    std::shared_ptr<Store> open(const std::filesystem::path& file, const StoreOptions& options = {});
    std::shared_ptr<Store> find(const std::filesystem::path& file) const;
    void save_all();  // saves every store with a pending change; failures are ignored

private:
    mutable std::mutex mutex_;
    std::map<std::filesystem::path, std::shared_ptr<Store>> stores_;
};

// The collection under the application's management (created on first use).
StoreCollection& store_collection(App& app);

}  // namespace shell
