// Start-up time and idle memory of both front ends. Run inside a desktop session:
//   scripts/with-session build/bench/bench_startup [--runs N] [--idle SECONDS] [desktop] [serve]
// (LEXORA_BINARY names another executable than build/lexora, for comparisons.)
//
// desktop: starts build/lexora under the session's X server. The clock runs from just before the
//   process starts until its main window is on screen with the page painted into it: the first
//   moment a mapped top-level window of the process shows more than one colour. A window holds one
//   flat colour until the web view paints the page, so this works whether the page shows the window
//   itself once it has mounted or the window is mapped at start, and whatever the page draws.
// serve: bench/serve_startup.mjs starts `lexora --serve` and a headless Chromium (started first,
//   not timed) and times the process start until the page's root element has content.
// After the last run of each, the program idles for 10 s (--idle) and the resident (RSS) and
// proportional (PSS) memory of the process and every process below it (WebKit's web and network
// processes) is printed from /proc/PID/smaps_rollup.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

struct Memory {
    int pid = 0;
    std::string name;
    long rss_kb = 0, pss_kb = 0;
};

long smaps_field(const std::string& text, const std::string& field) {
    auto at = text.find("\n" + field + ":");
    if (at == std::string::npos) at = text.rfind(field + ":", 0) == 0 ? 0 : std::string::npos;
    if (at == std::string::npos) return 0;
    return std::atol(text.c_str() + text.find(':', at) + 1);
}

std::string read_text(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int parent_of(int pid) {
    std::string stat = read_text("/proc/" + std::to_string(pid) + "/stat");
    auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream rest(stat.substr(close + 2));
    std::string state;
    int ppid = 0;
    rest >> state >> ppid;
    return ppid;
}

// The process and everything started below it.
std::vector<int> process_tree(int root) {
    std::map<int, int> parent;
    for (auto& e : fs::directory_iterator("/proc")) {
        std::string name = e.path().filename();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
        parent[std::stoi(name)] = parent_of(std::stoi(name));
    }
    std::vector<int> out = {root};
    for (std::size_t i = 0; i < out.size(); ++i)
        for (auto& [pid, ppid] : parent)
            if (ppid == out[i]) out.push_back(pid);
    return out;
}

Memory memory_of(int pid) {
    Memory m;
    m.pid = pid;
    m.name = read_text("/proc/" + std::to_string(pid) + "/comm");
    while (!m.name.empty() && m.name.back() == '\n') m.name.pop_back();
    std::string rollup = "\n" + read_text("/proc/" + std::to_string(pid) + "/smaps_rollup");
    m.rss_kb = smaps_field(rollup, "Rss");
    m.pss_kb = smaps_field(rollup, "Pss");
    return m;
}

void print_memory(const char* front_end, const std::vector<int>& pids, int idle_seconds) {
    std::printf("%s memory after %d s idle (from /proc/PID/smaps_rollup):\n", front_end, idle_seconds);
    std::printf("  %-8s %-24s %10s %10s\n", "pid", "process", "RSS MB", "PSS MB");
    long rss = 0, pss = 0;
    for (int pid : pids) {
        Memory m = memory_of(pid);
        if (m.name.empty()) continue;  // gone meanwhile
        std::printf("  %-8d %-24s %10.1f %10.1f\n", m.pid, m.name.c_str(), m.rss_kb / 1024.0, m.pss_kb / 1024.0);
        rss += m.rss_kb;
        pss += m.pss_kb;
    }
    std::printf("  %-33s %10.1f %10.1f\n", "total", rss / 1024.0, pss / 1024.0);
}

// Fresh user folders for one start, so no earlier settings, caches or running instance count.
struct Folders {
    fs::path root;
    Folders() {
        root = fs::temp_directory_path() / ("lexora-bench-startup-" + std::to_string(::getpid()) + "-" +
                                            std::to_string(Clock::now().time_since_epoch().count()));
        for (auto sub : {"config", "data", "cache", "runtime", "tmp", "home"}) fs::create_directories(root / sub);
        fs::permissions(root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    }
    ~Folders() {
        std::error_code ec;
        fs::remove_all(root, ec);
    }
    std::vector<std::pair<std::string, std::string>> env() const {
        return {{"XDG_CONFIG_HOME", (root / "config").string()}, {"XDG_DATA_HOME", (root / "data").string()},
                {"XDG_CACHE_HOME", (root / "cache").string()},   {"XDG_RUNTIME_DIR", (root / "runtime").string()},
                {"XDG_STATE_HOME", (root / "state").string()},   {"TMPDIR", (root / "tmp").string()},
                {"HOME", (root / "home").string()}};
    }
};

int start(const std::vector<std::string>& argv, const Folders& folders) {
    int pid = ::fork();
    if (pid == 0) {
        for (auto& [k, v] : folders.env()) ::setenv(k.c_str(), v.c_str(), 1);
        if (::chdir((folders.root / "home").c_str()) != 0) _exit(127);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execv(args[0], args.data());
        _exit(127);
    }
    return pid;
}

void stop(int pid) {
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(100ms);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

bool exited(int pid) {
    int status = 0;
    return ::waitpid(pid, &status, WNOHANG) == pid;
}

std::optional<long> window_pid(Display* display, Window window) {
    Atom pid_atom = XInternAtom(display, "_NET_WM_PID", True);
    if (pid_atom == None) return std::nullopt;
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::optional<long> out;
    if (XGetWindowProperty(display, window, pid_atom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data && count == 1)
        out = *reinterpret_cast<long*>(data);
    if (data) XFree(data);
    return out;
}

// The biggest mapped top-level window of the process, if any.
std::optional<Window> main_window_of(Display* display, int pid) {
    Window root_return, parent_return, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root_return, &parent_return, &children, &count)) return {};
    std::optional<Window> best;
    long best_area = 0;
    for (unsigned int i = 0; i < count; ++i) {
        auto owner = window_pid(display, children[i]);
        if (!owner || *owner != pid) continue;
        XWindowAttributes a;
        if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable) continue;
        long area = static_cast<long>(a.width) * a.height;
        if (area > best_area) best = children[i], best_area = area;
    }
    if (children) XFree(children);
    return best;
}

// More than one colour in the window: something was painted into it.
bool painted(Display* display, Window window) {
    XWindowAttributes a;
    if (!XGetWindowAttributes(display, window, &a) || a.width <= 0 || a.height <= 0) return false;
    XImage* image = XGetImage(display, window, 0, 0, a.width, a.height, AllPlanes, ZPixmap);
    if (!image) return false;
    unsigned long first = XGetPixel(image, 0, 0);
    bool more = false;
    for (int y = 0; y < a.height && !more; y += 2)
        for (int x = 0; x < a.width && !more; x += 2) more = XGetPixel(image, x, y) != first;
    XDestroyImage(image);
    return more;
}

int ignore_x_errors(Display*, XErrorEvent*) { return 0; }  // windows may vanish while we look

struct DesktopRun {
    double mapped_ms = -1, painted_ms = -1;
};

DesktopRun desktop_run(const std::string& binary, int number, bool last, int idle_seconds) {
    DesktopRun run;
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "desktop: no display (run under scripts/with-session)\n");
        return run;
    }
    Folders folders;
    auto t0 = Clock::now();
    int pid = start({binary}, folders);
    auto ms = [&] { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); };
    while (ms() < 120000 && !exited(pid)) {
        if (auto window = main_window_of(display, pid)) {
            if (run.mapped_ms < 0) run.mapped_ms = ms();
            if (painted(display, *window)) {
                run.painted_ms = ms();
                break;
            }
        }
        std::this_thread::sleep_for(10ms);
    }
    XCloseDisplay(display);
    if (run.painted_ms < 0)
        std::printf("desktop run %d: the main window showed no painted page within 120 s\n", number);
    else
        std::printf("desktop run %d: main window mapped %.0f ms, page painted %.0f ms\n", number, run.mapped_ms,
                    run.painted_ms);
    std::fflush(stdout);
    if (run.painted_ms >= 0 && last) {
        std::this_thread::sleep_for(std::chrono::seconds(idle_seconds));
        print_memory("desktop", process_tree(pid), idle_seconds);
    }
    stop(pid);
    return run;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    int runs = 3, idle = 10;
    std::set<std::string> which;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--runs" && i + 1 < argc) runs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--idle" && i + 1 < argc) idle = std::max(0, std::atoi(argv[++i]));
        else if (a == "desktop" || a == "serve") which.insert(a);
        else {
            std::fprintf(stderr, "usage: %s [--runs N] [--idle SECONDS] [desktop] [serve]\n", argv[0]);
            return 2;
        }
    }
    if (which.empty()) which = {"desktop", "serve"};
    XSetErrorHandler(ignore_x_errors);
    const char* chosen = std::getenv("LEXORA_BINARY");  // to compare another build
    std::string binary = chosen && *chosen ? chosen : std::string(LEXORA_BUILD_DIR) + "/lexora";
    int failures = 0;

    if (which.count("desktop")) {
        std::vector<double> mapped, painted;
        for (int r = 0; r < runs; ++r) {
            DesktopRun run = desktop_run(binary, r + 1, r == runs - 1, idle);
            if (run.painted_ms < 0) {
                ++failures;
                continue;
            }
            mapped.push_back(run.mapped_ms);
            painted.push_back(run.painted_ms);
        }
        std::printf("desktop start-up, process start to painted page: median %.0f ms (%zu runs)\n\n", median(painted),
                    painted.size());
    }
    std::fflush(stdout);

    if (which.count("serve")) {
        std::string command = "node '" + std::string(LEXORA_SOURCE_DIR) + "/bench/serve_startup.mjs' --runs " +
                              std::to_string(runs) + " --idle " + std::to_string(idle);
        ::setenv("LEXORA_BINARY", binary.c_str(), 1);
        if (std::system(command.c_str()) != 0) ++failures;
    }
    return failures ? 1 : 0;
}
