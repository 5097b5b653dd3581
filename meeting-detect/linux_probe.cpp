/*
 * Answers the detector's three questions on Linux. Record streams are filtered and merged into
 * candidates, using /proc to find executables and Flatpak ids; the process list comes from the
 * same /proc links, so its paths compare equal to those of the candidates. Window titles are read
 * over an X connection opened for each walk and closed at its end. Failures along the way yield
 * fewer or no entries instead of an error, so callers see an unreachable X server as no windows.
 */
#include "meeting-detect/linux_probe.hpp"

#include <dirent.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

namespace meeting_detect {

// ---- candidates ----

std::optional<std::string> flatpak_app_id_from_info(const std::string& text) {
    // Walks the text line by line and remembers whether the current section is the wanted one.
    // "[Application]" followed by "name=org.example.App" gives "org.example.App"; the same key
    // under another header is passed over.
    std::istringstream in(text);
    std::string line;
    bool in_application = false;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            in_application = line == "[Application]";
            continue;
        }
        // The prefix is 5 characters long, so a bare "name=" is skipped and does not become an
        // empty id.
        if (in_application && line.rfind("name=", 0) == 0 && line.size() > 5) return line.substr(5);
    }
    return std::nullopt;
}

std::optional<std::string> process_exe_path(std::uint32_t pid) {
    std::string link = "/proc/" + std::to_string(pid) + "/exe";
    char buf[4096];
    ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    // Zero or less covers a process that has ended or whose link may not be read. The link text
    // has no terminating zero, so the string is built from the returned length.
    if (n <= 0) return std::nullopt;
    std::string path(buf, static_cast<std::size_t>(n));
    // The kernel adds this suffix once the running file has been unlinked, as happens when a
    // program is updated while open. Without the cut, "/opt/b/b (deleted)" would not match a
    // process started from the new "/opt/b/b".
    static const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
        path.resize(path.size() - deleted.size());
    return path;
}

namespace {

std::optional<std::string> flatpak_id_of_process(std::uint32_t pid) {
    // The path goes through the process's own root directory, so the file is looked up as the
    // process sees it, inside its sandbox.
    std::ifstream in("/proc/" + std::to_string(pid) + "/root/.flatpak-info");
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    return flatpak_app_id_from_info(text.str());
}

}  // namespace

// The two lookups are passed in, so the merging rules work without a live /proc. Candidates keep
// the order in which their first stream appeared.
std::vector<AppCandidate> candidates_from_streams(
    const std::vector<RecordStreamInfo>& streams,
    const std::function<std::optional<std::string>(std::uint32_t pid)>& exe_of,
    const std::function<std::optional<std::string>(std::uint32_t pid)>& flatpak_id_of) {
    std::vector<AppCandidate> out;
    for (const RecordStreamInfo& s : streams) {
        if (s.monitor_source) continue;
        AppCandidate c;
        c.stream_pid = s.process_id;
        if (s.process_id) c.exe_path = exe_of(*s.process_id);
        // The portal's id is preferred, then the stream's own property; the file lookup runs only
        // if both are empty and a process id is known.
        std::string app_id = !s.portal_app_id.empty() ? s.portal_app_id : s.flatpak_app_id;
        if (app_id.empty() && s.process_id) app_id = flatpak_id_of(*s.process_id).value_or("");
        if (!app_id.empty()) c.bundle_id = app_id;
        // The name falls back from the reported binary to the executable's file name, the sandbox
        // id and finally the free-form application name.
        if (!s.process_binary.empty()) {
            c.name = s.process_binary;
        } else if (c.exe_path && !file_name_of(*c.exe_path).empty()) {
            c.name = std::string(file_name_of(*c.exe_path));
        } else if (!app_id.empty()) {
            c.name = app_id;
        } else {
            c.name = s.application_name;
        }
        if (c.name.empty() && !c.exe_path && !c.bundle_id) continue;  // nothing to classify it by
        // One candidate per application: several streams of one program count once.
        bool duplicate = false;
        for (auto& known : out)
            if (known.name == c.name && known.exe_path == c.exe_path && known.bundle_id == c.bundle_id) {
                duplicate = true;
                // The first known process id is kept: two otherwise equal streams from processes
                // 100 and 200 give one candidate with 100.
                if (!known.stream_pid) known.stream_pid = c.stream_pid;
                break;
            }
        if (!duplicate) out.push_back(std::move(c));
    }
    return out;
}

std::vector<AppCandidate> LinuxProbe::microphone_apps() {
    return candidates_from_streams(record_streams(), process_exe_path, flatpak_id_of_process);
}

// ---- processes ----

std::vector<ProcessEntry> LinuxProbe::processes() {
    std::vector<ProcessEntry> out;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir("/proc"), ::closedir);
    if (!dir) return out;
    while (dirent* e = ::readdir(dir.get())) {
        char* end = nullptr;
        unsigned long pid = std::strtoul(e->d_name, &end, 10);
        // The whole entry name must be a number. For "self" parsing stops at the first letter, so
        // end does not reach the terminator and the entry is skipped. The upper bound keeps the
        // cast to 32 bits from changing the id.
        if (!end || *end != '\0' || pid == 0 || pid > 0xFFFFFFFFul) continue;
        // Entries without a readable executable link, such as kernel threads, are left out since
        // there is no path to compare.
        if (auto exe = process_exe_path(static_cast<std::uint32_t>(pid)))
            out.push_back({static_cast<std::uint32_t>(pid), std::move(*exe)});
    }
    return out;
}

// ---- windows ----

namespace {

// Closes the connection on each way out of the walk. A connection in an error state still has to
// be disconnected, so the destructor tests for null and not for errors.
struct Connection {
    xcb_connection_t* c = nullptr;
    ~Connection() {
        if (c) xcb_disconnect(c);
    }
};

// The 1 asks for existing atoms only. XCB_ATOM_NONE therefore means either that the name is
// unknown to this server or that the request failed, and callers treat both as the feature being
// absent.
xcb_atom_t intern(xcb_connection_t* c, const char* name) {
    auto cookie = xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name);
    std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> r(xcb_intern_atom_reply(c, cookie, nullptr), &std::free);
    return r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
}

// A whole property (up to 64 KiB of 32-bit units), or nothing.
std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)> property(xcb_connection_t* c, xcb_window_t w,
                                                                         xcb_atom_t name, xcb_atom_t type) {
    // The length is counted in 4-byte units: 16384 * 4 = 65536 bytes. If the stored type differs
    // from the requested one, the server replies with the real type and no data, which is why
    // callers check type, format or length before using the value.
    auto cookie = xcb_get_property(c, 0, w, name, type, 0, 16384);
    return {xcb_get_property_reply(c, cookie, nullptr), &std::free};
}

// Latin-1 to UTF-8 (WM_NAME of type STRING).
std::string latin1_to_utf8(const char* data, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
        auto b = static_cast<unsigned char>(data[i]);
        if (b < 0x80) {
            out.push_back(static_cast<char>(b));
        } else {
            // Code points 0x80 to 0xFF need two bytes: 0xE9 becomes 0xC3 (0xC0 | 3) and 0xA9 (0x80
            // | 0x29).
            out.push_back(static_cast<char>(0xC0 | (b >> 6)));
            out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
        }
    }
    return out;
}

// Replaces invalid UTF-8 sequences with U+FFFD.
std::string sanitize_utf8(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size();) {
        auto b = static_cast<unsigned char>(s[i]);
        // The lead byte's high bits give the sequence length: 0xE2 gives 3, while a stray
        // continuation byte such as 0x80 fits no pattern and gives 0.
        std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        // The bound is tested before the continuation bytes are read, so a sequence cut off at the
        // end of the text is not read past its end.
        bool ok = len > 0 && i + len <= s.size();
        for (std::size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
        if (ok) {
            out.append(s.substr(i, len));
            i += len;
        } else {
            out.append("\xEF\xBF\xBD");
            // Only one byte is skipped, so what follows a broken lead byte survives: 0xC3 followed
            // by "A" becomes U+FFFD and then "A".
            i += 1;
        }
    }
    return out;
}

}  // namespace

void LinuxProbe::for_each_window(const std::function<bool(std::uint32_t pid)>& wanted,
                                 const std::function<bool(std::uint32_t pid, const std::string& title)>& visit) {
    Connection conn;
    int screen_number = 0;
    // A null name selects the display from the DISPLAY environment variable; screen_number
    // receives the default screen, whose root is then found by stepping through the setup's
    // screens.
    conn.c = xcb_connect(nullptr, &screen_number);
    if (!conn.c || xcb_connection_has_error(conn.c)) return;
    const xcb_setup_t* setup = xcb_get_setup(conn.c);
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
    if (!it.rem) return;
    xcb_window_t root = it.data->root;

    xcb_atom_t client_list = intern(conn.c, "_NET_CLIENT_LIST");
    xcb_atom_t wm_pid = intern(conn.c, "_NET_WM_PID");
    xcb_atom_t net_wm_name = intern(conn.c, "_NET_WM_NAME");
    xcb_atom_t utf8 = intern(conn.c, "UTF8_STRING");
    xcb_atom_t wm_state = intern(conn.c, "_NET_WM_STATE");
    xcb_atom_t hidden = intern(conn.c, "_NET_WM_STATE_HIDDEN");

    // The window manager's list of managed windows; without a window manager (or one that does
    // not keep the list), the root's direct children.
    std::vector<xcb_window_t> windows;
    if (client_list != XCB_ATOM_NONE) {
        auto r = property(conn.c, root, client_list, XCB_ATOM_WINDOW);
        if (r && r->format == 32 && r->type == XCB_ATOM_WINDOW) {
            auto* data = static_cast<xcb_window_t*>(xcb_get_property_value(r.get()));
            // The value length is in bytes, and each window id takes 4.
            windows.assign(data, data + xcb_get_property_value_length(r.get()) / 4);
        }
    }
    if (windows.empty()) {
        std::unique_ptr<xcb_query_tree_reply_t, decltype(&std::free)> tree(
            xcb_query_tree_reply(conn.c, xcb_query_tree(conn.c, root), nullptr), &std::free);
        if (!tree) return;
        xcb_window_t* children = xcb_query_tree_children(tree.get());
        windows.assign(children, children + xcb_query_tree_children_length(tree.get()));
    }

    for (xcb_window_t w : windows) {
        // The owner first: titles are only read from windows of the wanted processes.
        if (wm_pid == XCB_ATOM_NONE) break;
        auto pid_reply = property(conn.c, w, wm_pid, XCB_ATOM_CARDINAL);
        // The length test also rejects a property of another type, whose reply carries no data, so
        // the read below has its 4 bytes.
        if (!pid_reply || pid_reply->format != 32 || xcb_get_property_value_length(pid_reply.get()) < 4) continue;
        std::uint32_t pid = *static_cast<std::uint32_t*>(xcb_get_property_value(pid_reply.get()));
        if (!wanted(pid)) continue;

        // Visible: mapped and viewable, or minimised by the window manager.
        std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&std::free)> attrs(
            xcb_get_window_attributes_reply(conn.c, xcb_get_window_attributes(conn.c, w), nullptr), &std::free);
        if (!attrs) continue;
        bool visible = attrs->map_state == XCB_MAP_STATE_VIEWABLE;
        // A minimised window is often unmapped and so not viewable; the hidden state tells it
        // apart from a window that its program has withdrawn.
        if (!visible && wm_state != XCB_ATOM_NONE && hidden != XCB_ATOM_NONE) {
            auto st = property(conn.c, w, wm_state, XCB_ATOM_ATOM);
            if (st && st->format == 32) {
                auto* atoms = static_cast<xcb_atom_t*>(xcb_get_property_value(st.get()));
                int n = xcb_get_property_value_length(st.get()) / 4;
                for (int k = 0; k < n; ++k) visible = visible || atoms[k] == hidden;
            }
        }
        if (!visible) continue;

        std::string title;
        // The UTF-8 name is tried first because WM_NAME of type STRING holds Latin-1 and cannot
        // carry characters such as the en dash in some Meet titles.
        if (net_wm_name != XCB_ATOM_NONE && utf8 != XCB_ATOM_NONE) {
            auto r = property(conn.c, w, net_wm_name, utf8);
            if (r && r->format == 8 && r->type == utf8)
                title = sanitize_utf8(std::string_view(static_cast<const char*>(xcb_get_property_value(r.get())),
                                                       static_cast<std::size_t>(xcb_get_property_value_length(r.get()))));
        }
        if (title.empty()) {
            auto r = property(conn.c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
            if (r && r->format == 8 && r->type == XCB_ATOM_STRING)
                title = latin1_to_utf8(static_cast<const char*>(xcb_get_property_value(r.get())),
                                       static_cast<std::size_t>(xcb_get_property_value_length(r.get())));
        }
        // Visitors are promised a non-empty title, so a window without a usable name is dropped
        // here.
        if (title.empty()) continue;
        if (visit(pid, title)) return;
    }
}

}  // namespace meeting_detect
