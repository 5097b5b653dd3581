#include "src/config_watcher.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <set>

#include <fmt/format.h>

#include "shell/store.hpp"
#include "src/config_store.hpp"
#include "src/errors.hpp"
#include "src/logging.hpp"

namespace lexora {

namespace {

constexpr const char* kTarget = "lexora::config_watcher";

std::string debug_paths(const std::vector<std::filesystem::path>& paths) {
    std::string out = "[";
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (i) out += ", ";
        out += '"' + paths[i].string() + '"';
    }
    return out + "]";
}

std::string event_kind(std::uint32_t mask) {
    if (mask & IN_CREATE) return "create";
    if (mask & (IN_MOVED_FROM | IN_MOVED_TO | IN_MOVE_SELF)) return "rename";
    if (mask & (IN_DELETE | IN_DELETE_SELF)) return "remove";
    if (mask & IN_CLOSE_WRITE) return "access";
    if (mask & (IN_MODIFY | IN_ATTRIB)) return "modify";
    return "other";
}

std::string read_file_text(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw Error("read config file").caused_by(shell::os_error_text(errno));
    std::string out;
    char buffer[16384];
    while (true) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            int err = errno;
            ::close(fd);
            throw Error("read config file").caused_by(shell::os_error_text(err));
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return out;
}

}  // namespace

bool is_config_file_event(const WatchMessage& message) {
    if (message.error) {
        LOG_WARN(kTarget, "config watcher error: {}",
                 fmt::format("Error {{ kind: Generic(\"{}\"), paths: {} }}", message.kind, debug_paths(message.paths)));
        return false;
    }
    for (auto& path : message.paths)
        if (path.filename().native() == kConfigFileName) return true;
    return false;
}

void apply_external_config_change(shell::App& app, const std::filesystem::path& file) {
    struct stat st;
    if (::stat(file.c_str(), &st) != 0) return;  // removed, or being replaced: nothing to apply
    try {
        std::string text = read_file_text(file);
        json object;
        try {
            object = shell::parse_json_document(text);
        } catch (const shell::JsonDocumentError& e) {
            throw Error("parse config file").caused_by(e.what());
        }
        if (!object.is_object()) throw Error("parse config file").caused_by("the config file does not hold a JSON object");

        std::shared_ptr<shell::Store> store = config_store(app);
        // The store's own save: the store holds that content or something newer (a change made
        // after the save whose save is still pending). Taking it for an outside edit would put
        // the older value back into the store. A save that took in an outside edit on its way
        // (the edit landed while a change waited for its save) is announced here, once.
        if (store->is_own_save(text)) {
            if (!store->take_outside_edit(text)) return;
            LOG_INFO(kTarget, "reloaded {} after an external edit", kConfigFileName);
            app.emit("config-changed", store->with_local_changes(object));
            return;
        }
        // Keys changed in the store and not saved yet keep the store's value: the file will hold
        // it after the pending save, and the pages already show it.
        json announced = store->with_local_changes(object);
        if (same_json(store->entries_object(), announced)) return;

        // Merge exactly what was compared (not a second read, which could find a later save).
        store->merge_outside_edit(object);
        LOG_INFO(kTarget, "reloaded {} after an external edit", kConfigFileName);
        app.emit("config-changed", announced);
    } catch (const Error& e) {
        LOG_WARN(kTarget, "could not apply external config change: {}", e.text());
    } catch (const std::exception& e) {
        LOG_WARN(kTarget, "could not apply external config change: {}", Error(e.what()).text());
    }
}

// ---- the watcher ----

ConfigWatcher::ConfigWatcher(shell::App& app, std::filesystem::path folder, std::filesystem::path file,
                             std::chrono::milliseconds quiet_period, std::shared_ptr<const shell::Clock> clock)
    : app_(app), folder_(std::move(folder)), file_(std::move(file)), quiet_period_(quiet_period), clock_(std::move(clock)) {
    inotify_fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (inotify_fd_ < 0) throw Error("create the config folder watcher").caused_by(shell::os_error_text(errno));
    std::uint32_t mask = IN_ATTRIB | IN_CREATE | IN_DELETE | IN_CLOSE_WRITE | IN_MODIFY | IN_MOVED_FROM |
                         IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    if (::inotify_add_watch(inotify_fd_, folder_.c_str(), mask) < 0) {
        int err = errno;
        ::close(inotify_fd_);
        throw Error("watch " + folder_.string()).caused_by(shell::os_error_text(err));
    }
    stop_fd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop_fd_ < 0) {
        int err = errno;
        ::close(inotify_fd_);
        throw Error("create the config watcher's stop signal").caused_by(shell::os_error_text(err));
    }
    try {
        thread_ = std::thread([this] { watch_config_file(); });
    } catch (const std::exception& e) {
        ::close(inotify_fd_);
        ::close(stop_fd_);
        throw Error("start the config watcher thread").caused_by(e.what());
    }
}

ConfigWatcher::~ConfigWatcher() {
    std::uint64_t one = 1;
    ssize_t ignored = ::write(stop_fd_, &one, sizeof one);
    (void)ignored;
    if (thread_.joinable()) thread_.join();
    ::close(inotify_fd_);
    ::close(stop_fd_);
}

ConfigWatcher::Wait ConfigWatcher::wait_messages(int timeout_ms, std::vector<WatchMessage>& out) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (true) {
        int wait = -1;
        if (timeout_ms >= 0) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            wait = left.count() < 0 ? 0 : static_cast<int>(left.count());
        }
        pollfd fds[2] = {{stop_fd_, POLLIN, 0}, {inotify_fd_, POLLIN, 0}};
        int n = ::poll(fds, 2, wait);
        if (n < 0) {
            if (errno == EINTR) continue;
            LOG_WARN(kTarget, "config watcher error: {}", fmt::format("Error {{ kind: Io({}), paths: [] }}", shell::os_error_text(errno)));
            return Wait::Stopped;
        }
        if (n == 0) return Wait::Timeout;
        if (fds[0].revents) return Wait::Stopped;
        alignas(inotify_event) char buffer[8192];
        bool got = false;
        while (true) {
            ssize_t len = ::read(inotify_fd_, buffer, sizeof buffer);
            if (len <= 0) break;
            for (char* p = buffer; p < buffer + len;) {
                auto* event = reinterpret_cast<inotify_event*>(p);
                WatchMessage message;
                if (event->mask & IN_Q_OVERFLOW) {
                    message.error = true;
                    message.kind = "event queue overflow";
                } else if (event->mask & IN_IGNORED) {
                    message.error = true;
                    message.kind = "watch removed";
                    message.paths.push_back(folder_);
                } else {
                    message.kind = event_kind(event->mask);
                    message.paths.push_back(event->len > 0 ? folder_ / event->name : folder_);
                }
                p += sizeof(inotify_event) + event->len;
                // The log files live in this folder: a write of the watcher's own log line would
                // wake it again, for ever. They are no notification at all.
                if (!message.error && event->len > 0 && is_log_file_name(event->name)) continue;
                out.push_back(std::move(message));
                got = true;
            }
        }
        if (got) return Wait::Messages;
    }
}

void ConfigWatcher::watch_config_file() {
    while (true) {
        std::vector<WatchMessage> messages;
        if (wait_messages(-1, messages) == Wait::Stopped) break;
        bool counts = false;
        std::set<std::string> names;   // of the folder's entries the batch concerned, for the log
        std::set<std::string> latest;  // those of the messages taken last
        bool latest_count = false;     // whether those concern the settings file
        auto take = [&] {
            latest.clear();
            latest_count = false;
            for (auto& message : messages) {
                latest_count = is_config_file_event(message) || latest_count;
                for (auto& path : message.paths) latest.insert(path.filename().string());
            }
            counts = counts || latest_count;
            names.insert(latest.begin(), latest.end());
            messages.clear();
        };
        take();
        // Quiet period: every further message restarts it. (Logged once it runs: from then on,
        // the clock moving on by the quiet period ends it.)
        bool stopped = false;
        auto quiet_until = clock_->now() + quiet_period_;
        LOG_TRACE(kTarget, "folder notifications begin with {}; quiet for {} ms", fmt::join(names, ", "), quiet_period_.count());
        while (true) {
            auto left = std::chrono::ceil<std::chrono::milliseconds>(quiet_until - clock_->now());
            if (left.count() <= 0) break;
            Wait result = wait_messages(static_cast<int>(clock_->wait_slice(left).count()), messages);
            if (result == Wait::Stopped) {
                stopped = true;
                break;
            }
            if (result == Wait::Messages) {
                take();
                quiet_until = clock_->now() + quiet_period_;
                // Only of the settings file: a burst of other writes needs no line each.
                if (latest_count)
                    LOG_TRACE(kTarget, "folder notifications go on with {}; quiet for {} ms again", fmt::join(latest, ", "),
                              quiet_period_.count());
            }
        }
        if (stopped) break;
        if (counts) apply_external_config_change(app_, file_);
        LOG_TRACE(kTarget, "handled the notifications about {}", fmt::join(names, ", "));
    }
    LOG_DEBUG(kTarget, "config watcher stopped");
}

std::shared_ptr<ConfigWatcher> start_config_watcher(shell::App& app) {
    std::filesystem::path file = config_file_path(app);
    ConfigTiming timing = config_timing(app);
    auto watcher = std::make_shared<ConfigWatcher>(app, app.paths().config, file, timing.quiet_period, timing.clock);
    LOG_DEBUG(kTarget, "watching {} for external edits", file.string());
    return watcher;
}

}  // namespace lexora
