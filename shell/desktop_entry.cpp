/*
 * Writes the small text files through which a Linux desktop finds the program: an entry and
 * default-handler line for a URL scheme, and an autostart entry that can also be removed and
 * tested. Command lines pass through desktop_exec_quote and finished text through
 * write_file_atomically. mimeapps.list also holds other programs' settings, so it is read, edited
 * by ini_set and written back rather than built afresh.
 */
#include "shell/desktop_entry.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "shell/paths.hpp"
#include "shell/store.hpp"

namespace shell {

namespace fs = std::filesystem;

// For a$b the first loop gives "a\$b" and the second "a\\$b", quotes included; a single backslash
// ends up as four, and 100% as "100%%".
std::string desktop_exec_quote(const std::string& arg) {
    // Desktop Entry rules: inside double quotes, `"`, `` ` ``, `$` and `\` take a backslash; the
    // key's own escaping then doubles every backslash; a literal "%" is written "%%".
    std::string quoted = "\"";
    for (char c : arg) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        quoted += c;
    }
    quoted += '"';
    std::string out;
    for (char c : quoted) {
        if (c == '\\') out += "\\\\";
        else if (c == '%') out += "%%";
        else out += c;
    }
    return out;
}

// Sets the key in the first section of that name, or adds the section at the end. Empty text
// yields just the header and the key.
std::string ini_set(const std::string& text, const std::string& section, const std::string& key, const std::string& value) {
    std::istringstream in(text);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    std::string header = "[" + section + "]";
    std::size_t start = lines.size();
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == header) {
            start = i;
            break;
        }
    if (start == lines.size()) {
        if (!lines.empty() && !lines.back().empty()) lines.push_back("");
        lines.push_back(header);
        lines.push_back(key + "=" + value);
    } else {
        std::size_t end = start + 1;
        while (end < lines.size() && !(lines[end].size() > 1 && lines[end][0] == '[')) ++end;
        bool replaced = false;
        // There is no break after a match: a key listed twice in the section gets the new value in
        // both places.
        for (std::size_t i = start + 1; i < end; ++i)
            if (lines[i].rfind(key + "=", 0) == 0) {
                lines[i] = key + "=" + value;
                replaced = true;
            }
        if (!replaced) {
            // Steps back over blank lines at the section's end. For [A], x=1, an empty line and
            // [B], end is 3 and at becomes 2, so the key lands right after x=1 and the gap before
            // [B] stays.
            std::size_t at = end;
            while (at > start + 1 && lines[at - 1].empty()) --at;
            lines.insert(lines.begin() + static_cast<long>(at), key + "=" + value);
        }
    }
    std::string out;
    for (auto& l : lines) out += l + "\n";
    return out;
}

// The temporary file lies in the target's own folder because a rename replaces a file in one step
// only within a file system; readers see the old content or the new, not a part. The process id
// keeps two processes off the same temporary name.
void write_file_atomically(const fs::path& target, const std::string& bytes, unsigned mode) {
    fs::path tmp = target;
    tmp += ".tmp" + std::to_string(::getpid());
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) throw std::runtime_error("failed to write " + target.string() + ": " + std::strerror(errno));
    std::size_t done = 0;
    bool ok = true;
    while (ok && done < bytes.size()) {
        ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ok = false;
        else done += static_cast<std::size_t>(n);
    }
    // The umask may have narrowed the mode given to open, so it is set again here. fsync comes
    // before the rename, so that after a crash the target does not name data that never reached
    // the disk.
    ok = ok && ::fchmod(fd, mode) == 0 && ::fsync(fd) == 0;
    // Kept now because close and unlink may change errno; a failed rename supplies its own below.
    int err = errno;
    ok = (::close(fd) == 0) && ok;
    if (!ok || ::rename(tmp.c_str(), target.c_str()) != 0) {
        if (ok) err = errno;
        ::unlink(tmp.c_str());
        throw std::runtime_error("failed to write " + target.string() + ": " + std::strerror(err));
    }
    sync_folder_of(target);  // the rename itself reaches the disk
}

// A file that cannot be opened gives an empty string, which lets register_scheme_handler start a
// new mimeapps.list.
std::string read_text_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), {});
}

fs::path current_executable() {
    // Read once: after an installed update has replaced the file, /proc/self/exe names the old,
    // deleted one, while the program to start (or register) is the file now at the path.
    static const auto at_start = [] {
        // The failure is stored, not thrown: an exception would leave the static unset, and a
        // later call would read the link again.
        std::error_code ec;
        fs::path exe = fs::read_symlink("/proc/self/exe", ec);
        return std::make_pair(exe, ec ? ec.message() : std::string());
    }();
    if (!at_start.second.empty()) throw std::runtime_error("cannot read the executable's path: " + at_start.second);
    return at_start.first;
}

void register_scheme_handler(const std::string& scheme, const std::string& desktop_id, const fs::path& executable,
                             const std::string& app_name) {
    fs::path apps = xdg_dir("XDG_DATA_HOME", ".local/share") / "applications";
    std::error_code ec;
    fs::create_directories(apps, ec);
    if (ec) throw std::runtime_error("failed to create " + apps.string() + ": " + ec.message());
    // %u is added outside desktop_exec_quote, which would double its percent sign; the launcher
    // puts the opened address there.
    std::string entry = "[Desktop Entry]\nType=Application\nName=" + app_name + "\nExec=" +
                        desktop_exec_quote(executable.string()) + " %u\nNoDisplay=true\nTerminal=false\nMimeType=x-scheme-handler/" +
                        scheme + ";\n";
    write_file_atomically(apps / desktop_id, entry);

    fs::path config = xdg_dir("XDG_CONFIG_HOME", ".config");
    fs::create_directories(config, ec);
    fs::path mimeapps = config / "mimeapps.list";
    write_file_atomically(mimeapps,
                          ini_set(read_text_file(mimeapps), "Default Applications", "x-scheme-handler/" + scheme, desktop_id));
}

fs::path autostart_entry_path(const std::string& identifier) {
    return xdg_dir("XDG_CONFIG_HOME", ".config") / "autostart" / (identifier + ".desktop");
}

void autostart_enable(const std::string& identifier, const std::string& app_name, const fs::path& executable,
                      const std::vector<std::string>& args) {
    fs::path entry = autostart_entry_path(identifier);
    std::error_code ec;
    fs::create_directories(entry.parent_path(), ec);
    if (ec) throw std::runtime_error("failed to create " + entry.parent_path().string() + ": " + ec.message());
    std::string exec = desktop_exec_quote(executable.string());
    // Each argument is quoted on its own, so its spaces stay inside it and a %u given here reaches
    // the program as plain text.
    for (auto& a : args) exec += " " + desktop_exec_quote(a);
    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\nName=" + app_name + "\nComment=" + app_name +
                       " startup script\nExec=" + exec + "\nStartupNotify=false\nTerminal=false\n";
    write_file_atomically(entry, text);
}

void autostart_disable(const std::string& identifier) {
    fs::path entry = autostart_entry_path(identifier);
    std::error_code ec;
    // Removing a file that is not there sets no error, so disabling twice succeeds.
    fs::remove(entry, ec);
    if (ec) throw std::runtime_error("failed to remove " + entry.string() + ": " + ec.message());
}

// Enabled means that the entry is a regular file and neither switch-off line occurs in it; those
// are compared as whole lines.
bool autostart_is_enabled(const std::string& identifier) {
    fs::path entry = autostart_entry_path(identifier);
    std::error_code ec;
    if (!fs::is_regular_file(entry, ec)) return false;
    std::istringstream in(read_text_file(entry));
    for (std::string line; std::getline(in, line);) {
        if (line == "Hidden=true" || line == "X-GNOME-Autostart-enabled=false") return false;
    }
    return true;
}

}  // namespace shell
