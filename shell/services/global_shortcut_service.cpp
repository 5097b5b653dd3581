/*
 * Turns accelerator texts into X11 key grabs on the root window and reports presses and releases
 * to the registering page. The service operations at the end reach one shared ShortcutManager per
 * app, created on first use. Its add() parses the text, opens the display if needed, grabs the key
 * and records it in grabs_. A thread started with the display then matches incoming key events
 * against that map and emits them to the page. Calls and thread share the connection and both maps
 * under mutex_, while events go out after the lock is released.
 */
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "shell/services/global_shortcut.hpp"
#include "shell/services/register.hpp"
#include "shell/services/service.hpp"

namespace shell::services {

namespace {

// Also bounds how long the destructor waits for the thread, and how long an event already read
// into Xlib's queue by another call can sit there unnoticed.
constexpr int kPollIntervalMs = 100;  // how often the grab thread looks for a stop request

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Keys are in lower case because key_of() looks them up after lowering the text. "+" has no entry
// here, as parse_accelerator() handles it itself.
const std::map<std::string, unsigned long>& named_keys() {
    static const std::map<std::string, unsigned long> keys = {
        {"space", XK_space},         {"enter", XK_Return},        {"return", XK_Return},
        {"tab", XK_Tab},             {"escape", XK_Escape},       {"esc", XK_Escape},
        {"backspace", XK_BackSpace}, {"delete", XK_Delete},       {"del", XK_Delete},
        {"insert", XK_Insert},       {"home", XK_Home},           {"end", XK_End},
        {"pageup", XK_Page_Up},      {"pagedown", XK_Page_Down},  {"up", XK_Up},
        {"down", XK_Down},           {"left", XK_Left},           {"right", XK_Right},
        {"arrowup", XK_Up},          {"arrowdown", XK_Down},      {"arrowleft", XK_Left},
        {"arrowright", XK_Right},    {"plus", XK_plus},           {"minus", XK_minus},
        {"equal", XK_equal},         {"comma", XK_comma},         {"period", XK_period},
        {"slash", XK_slash},         {"backslash", XK_backslash}, {"semicolon", XK_semicolon},
        {"quote", XK_apostrophe},    {"backquote", XK_grave},     {"bracketleft", XK_bracketleft},
        {"bracketright", XK_bracketright}, {"printscreen", XK_Print}, {"capslock", XK_Caps_Lock},
        {"numlock", XK_Num_Lock},    {"scrolllock", XK_Scroll_Lock}, {"pause", XK_Pause},
        {"mediaplaypause", 0x1008FF14}, {"mediastop", 0x1008FF15}, {"mediatracknext", 0x1008FF17},
        {"mediatrackprevious", 0x1008FF16}, {"audiovolumeup", 0x1008FF13}, {"audiovolumedown", 0x1008FF11},
        {"audiovolumemute", 0x1008FF12},
        {"-", XK_minus}, {"=", XK_equal}, {",", XK_comma}, {".", XK_period}, {"/", XK_slash},
        {";", XK_semicolon}, {"'", XK_apostrophe}, {"`", XK_grave}, {"[", XK_bracketleft},
        {"]", XK_bracketright}, {"\\", XK_backslash},
    };
    return keys;
}

// Tries the patterned names first, then the table. The exact length checks keep the patterns
// apart: "numlock" fails the "numpad" and "num" digit forms and is found in the table.
unsigned long key_of(const std::string& original) {
    std::string k = lower(original);
    // Letters map to the lower-case key symbol, so "R" and "r" give the same accelerator; Shift
    // counts only when written as a modifier.
    if (k.size() == 1 && std::isalpha(static_cast<unsigned char>(k[0]))) return XK_a + (k[0] - 'a');
    if (k.size() == 1 && std::isdigit(static_cast<unsigned char>(k[0]))) return XK_0 + (k[0] - '0');
    if (k.size() == 4 && k.rfind("key", 0) == 0 && std::isalpha(static_cast<unsigned char>(k[3]))) return XK_a + (k[3] - 'a');
    if (k.size() == 6 && k.rfind("digit", 0) == 0 && std::isdigit(static_cast<unsigned char>(k[5]))) return XK_0 + (k[5] - '0');
    if (k.size() == 7 && k.rfind("numpad", 0) == 0 && std::isdigit(static_cast<unsigned char>(k[6]))) return XK_KP_0 + (k[6] - '0');
    // The page's shortcut recorder names the keypad digits "Num0" to "Num9".
    if (k.size() == 4 && k.rfind("num", 0) == 0 && std::isdigit(static_cast<unsigned char>(k[3]))) return XK_KP_0 + (k[3] - '0');
    if (k.size() >= 2 && k.size() <= 3 && k[0] == 'f' && std::all_of(k.begin() + 1, k.end(), ::isdigit)) {
        int n = std::atoi(k.c_str() + 1);
        // F1 to F24 have consecutive key symbols: "F12" gives n = 12 and XK_F1 + 11. "F0" or "F25"
        // falls through to the table and ends as an unknown key.
        if (n >= 1 && n <= 24) return XK_F1 + (n - 1);
    }
    auto it = named_keys().find(k);
    if (it != named_keys().end()) return it->second;
    throw std::invalid_argument("unknown key `" + original + "`");
}

// One grab: the accelerator, the page that registered it and what it registered it as.
struct Grab {
    std::string window, text;
    json handler;
    // Taken from next_id_, so registering the same shortcut again after removing it gives a new
    // id.
    std::uint64_t id = 0;
};

// The X connection and the grab thread. All Xlib calls on `display_` happen under `mutex_`.
class ShortcutManager {
public:
    explicit ShortcutManager(App& app) : app_(app) {}
    // The thread must be joined before the display is closed, since it reads from that connection.
    // Closing the connection also makes the X server drop the remaining grabs.
    ~ShortcutManager() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (display_) XCloseDisplay(display_);
    }

    void add(const std::string& text, const std::string& window, const json& handler) {
        Accelerator acc;
        try {
            acc = parse_accelerator(text);
        } catch (const std::invalid_argument& e) {
            throw ServiceError("invalid shortcut `" + text + "`: " + e.what());
        }
        std::lock_guard lock(mutex_);
        // This check has to come from the map: X lets the same client grab a combination it
        // already holds, so a duplicate from another page would not fail in grab(). "Ctrl+R" and
        // "control+r" parse to the same key and collide here.
        if (grabs_.count(acc)) throw ServiceError("the shortcut `" + text + "` is already registered");
        open_display();
        KeyCode code = XKeysymToKeycode(display_, acc.keysym);
        if (code == 0) throw ServiceError("the shortcut `" + text + "` names a key this keyboard does not have");
        if (!grab(code, acc.modifiers, true))
            throw ServiceError("the shortcut `" + text + "` is already taken by another application");
        // Recorded only once the grab has succeeded, so a failed registration leaves no entry
        // behind.
        grabs_[acc] = Grab{window, text, handler, next_id_++};
    }

    void remove(const std::string& text) {
        Accelerator acc;
        try {
            acc = parse_accelerator(text);
        } catch (const std::invalid_argument& e) {
            throw ServiceError("invalid shortcut `" + text + "`: " + e.what());
        }
        std::lock_guard lock(mutex_);
        auto it = grabs_.find(acc);
        // An unknown shortcut is not an error. This is also the path taken when no display was
        // ever opened, since grabs_ is then empty.
        if (it == grabs_.end()) return;
        if (display_) grab(XKeysymToKeycode(display_, acc.keysym), acc.modifiers, false);
        grabs_.erase(it);
        // Forgets a press still in progress. Otherwise, if the shortcut were registered again
        // before the key came up, the new registration would get a "Released" without a "Pressed".
        for (auto h = held_.begin(); h != held_.end();) h = h->second == acc ? held_.erase(h) : std::next(h);
    }

    void remove_all() {
        std::lock_guard lock(mutex_);
        for (auto& [acc, g] : grabs_)
            if (display_) grab(XKeysymToKeycode(display_, acc.keysym), acc.modifiers, false);
        grabs_.clear();
        held_.clear();
    }

    // Answers from the map alone, so it needs no display and knows nothing of grabs held by other
    // applications. A text that cannot be parsed counts as not registered.
    bool registered(const std::string& text) {
        Accelerator acc;
        try {
            acc = parse_accelerator(text);
        } catch (const std::invalid_argument&) {
            return false;
        }
        std::lock_guard lock(mutex_);
        return grabs_.count(acc) > 0;
    }

private:
    // Modifier variants grabbed for each shortcut, so Caps Lock and Num Lock do not stop it.
    static constexpr unsigned kIgnored[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};
    // The modifiers that take part in matching. With Ctrl+Shift and Num Lock down, the state is 4
    // | 1 | 16 = 21; masked with this it becomes 5, which equals the stored modifiers.
    static constexpr unsigned kRelevant = ShiftMask | ControlMask | Mod1Mask | Mod4Mask;

    // The trap state is static because an Xlib error handler is a plain function that gets no user
    // pointer. grab() sets and reads it under trap_mutex.
    static int& trapped() {
        static int code = 0;
        return code;
    }
    static Display*& trap_display() {
        static Display* d = nullptr;
        return d;
    }
    static XErrorHandler& previous_handler() {
        static XErrorHandler h = nullptr;
        return h;
    }
    // Records errors on the trapped display instead of letting Xlib's default handler end the
    // process. Errors on other connections go on to the handler that was installed before.
    static int on_error(Display* d, XErrorEvent* e) {
        if (d == trap_display()) {
            trapped() = e->error_code;
            return 0;
        }
        return previous_handler() ? previous_handler()(d, e) : 0;
    }

    // Called by add() with mutex_ held. It connects on the first registration that gets this far;
    // after a failed attempt display_ stays null, so a later registration tries again.
    void open_display() {
        if (display_) return;
        const char* name = std::getenv("DISPLAY");
        if (!name || !*name) throw ServiceError("global shortcuts need an X11 display (DISPLAY is not set)");
        display_ = XOpenDisplay(nullptr);
        if (!display_) throw ServiceError(std::string("global shortcuts need an X11 display: cannot open ") + name);
        Bool supported = False;
        XkbSetDetectableAutoRepeat(display_, True, &supported);  // no release events while a key repeats
        XSelectInput(display_, DefaultRootWindow(display_), KeyPressMask | KeyReleaseMask);
        XFlush(display_);
        // Started last, when display_ is set. As add() still holds mutex_, the thread handles no
        // events until that registration has finished.
        thread_ = std::thread([this] { watch(); });
    }

    // Grabs or releases every modifier variant; false when another client holds the grab.
    bool grab(KeyCode code, unsigned modifiers, bool on) {
        static std::mutex trap_mutex;  // the error handler is process-wide
        std::lock_guard trap(trap_mutex);
        // Flushes out errors of earlier requests while the old handler is still in place, so they
        // are not mistaken for a failed grab. Passing False keeps queued key events for watch().
        XSync(display_, False);
        trap_display() = display_;
        trapped() = 0;
        previous_handler() = XSetErrorHandler(&ShortcutManager::on_error);
        Window root = DefaultRootWindow(display_);
        for (unsigned extra : kIgnored) {
            // X matches a grab against the exact modifier state, so one shortcut takes four grabs:
            // plain, with Caps Lock, with Num Lock and with both.
            if (on) XGrabKey(display_, code, modifiers | extra, root, False, GrabModeAsync, GrabModeAsync);
            else XUngrabKey(display_, code, modifiers | extra, root);
        }
        // Grab requests are answered asynchronously. Without this round trip, trapped() would be
        // read before a refusal has arrived.
        XSync(display_, False);
        bool failed = trapped() != 0;
        // One refused variant fails the whole shortcut, so the variants that did succeed are given
        // back.
        if (on && failed)
            for (unsigned extra : kIgnored) XUngrabKey(display_, code, modifiers | extra, root);
        // Lets errors from the ungrab requests arrive while the trap is still installed.
        XSync(display_, False);
        XSetErrorHandler(previous_handler());
        trap_display() = nullptr;
        return !failed;
    }

    // Collects events under the lock and emits them after releasing it, so add() and remove() are
    // not blocked while a page is being notified.
    void watch() {
        int fd = ConnectionNumber(display_);
        while (!stop_) {
            // The result of the wait is ignored on purpose: after a timeout the queue is still
            // checked, because XSync in grab() may have moved events from the socket into Xlib's
            // queue, where poll cannot see them.
            pollfd p{fd, POLLIN, 0};
            ::poll(&p, 1, kPollIntervalMs);
            // Holds copies of the grabs, since a registration may be removed between unlocking and
            // emitting.
            std::vector<std::pair<Grab, const char*>> fired;
            {
                std::lock_guard lock(mutex_);
                while (XPending(display_)) {
                    XEvent ev;
                    XNextEvent(display_, &ev);
                    if (ev.type != KeyPress && ev.type != KeyRelease) continue;
                    unsigned code = ev.xkey.keycode;
                    if (ev.type == KeyRelease) {
                        // The modifiers are often let go first: a release ends what its press started.
                        auto down = held_.find(code);
                        // A release with no recorded press is dropped, for example when the
                        // shortcut was unregistered while its key was down.
                        if (down == held_.end()) continue;
                        auto it = grabs_.find(down->second);
                        if (it != grabs_.end()) fired.emplace_back(it->second, "Released");
                        held_.erase(down);
                        continue;
                    }
                    unsigned mods = ev.xkey.state & kRelevant;
                    for (auto& [acc, g] : grabs_)  // by key code: "Plus" is the shifted "=" key
                        if (acc.modifiers == mods && XKeysymToKeycode(display_, acc.keysym) == code) {
                            // A repeating key sends further presses without releases, so an entry
                            // in held_ means this press was already reported.
                            if (held_.count(code)) break;  // still down
                            held_[code] = acc;
                            fired.emplace_back(g, "Pressed");
                            break;
                        }
                }
            }
            for (auto& [g, state] : fired) {
                json payload = {{"shortcut", g.text}, {"id", g.id}, {"state", state}};
                // The member is left out entirely when the page gave no handler, rather than sent
                // as null.
                if (!g.handler.is_null()) payload["handler"] = g.handler;
                app_.emit_to(g.window, kShortcutEvent, payload);
            }
        }
    }

    App& app_;
    std::mutex mutex_;
    Display* display_ = nullptr;
    std::map<Accelerator, Grab> grabs_;
    // Keyed by key code alone, because the modifiers may differ between press and release.
    std::map<unsigned, Accelerator> held_;  // key codes pressed as a shortcut and not yet released
    std::uint64_t next_id_ = 1;
    // Atomic because the destructor sets it without taking mutex_.
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// The lock covers both lookup and creation, so two first calls at once cannot create two managers
// with separate connections competing for the same grabs.
std::shared_ptr<ShortcutManager> manager(App& app) {
    static std::mutex create;
    std::lock_guard lock(create);
    auto m = app.try_state<ShortcutManager>();
    if (!m) {
        m = std::make_shared<ShortcutManager>(app);
        app.manage(m);
    }
    return m;
}

// "shortcuts" wins when both members are given, and a null one counts as absent. An empty list is
// accepted and leaves the caller with nothing to do.
std::vector<std::string> shortcuts_of(Call& c) {
    const json& a = c.args();
    if (a.is_object() && a.contains("shortcuts") && !a["shortcuts"].is_null()) {
        if (!a["shortcuts"].is_array()) invalid_arg(c, "shortcuts", "expected a list of shortcuts");
        std::vector<std::string> out;
        for (auto& s : a["shortcuts"]) {
            if (!s.is_string()) invalid_arg(c, "shortcuts", "expected a list of shortcuts");
            out.push_back(s);
        }
        return out;
    }
    return {arg_string(c, "shortcut")};
}

}  // namespace

// Splits at "+", reads the last part as the key and the parts before it as modifiers, in whatever
// order. A key without modifiers is accepted.
Accelerator parse_accelerator(const std::string& text) {
    Accelerator acc;
    std::vector<std::string> parts;
    std::string cur;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // For "Ctrl++" the first "+" ends "Ctrl"; the second finds cur empty and becomes the key
        // itself. Spaces are dropped wherever they stand, so "Page Up" reads as "PageUp".
        char ch = text[i];
        // "+" separates, except a final "+" key ("Ctrl++").
        if (ch == '+' && !cur.empty()) {
            parts.push_back(cur);
            cur.clear();
        } else if (ch != ' ') {
            cur += ch;
        }
    }
    if (!cur.empty()) parts.push_back(cur);
    if (parts.empty()) throw std::invalid_argument("the shortcut is empty");
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
        std::string m = lower(parts[i]);
        if (m == "shift") acc.modifiers |= ShiftMask;
        else if (m == "control" || m == "ctrl" || m == "commandorcontrol" || m == "cmdorctrl" || m == "cmdorcontrol" ||
                 m == "commandorctrl")
            acc.modifiers |= ControlMask;
        else if (m == "alt" || m == "option" || m == "altgr")
            acc.modifiers |= Mod1Mask;
        else if (m == "super" || m == "meta" || m == "command" || m == "cmd" || m == "win")
            acc.modifiers |= Mod4Mask;
        else
            throw std::invalid_argument("unknown modifier `" + parts[i] + "`");
    }
    std::string key = parts.back();
    if (key == "+") acc.keysym = XK_plus;
    else acc.keysym = key_of(key);
    std::string lk = lower(key);
    if (lk == "shift" || lk == "control" || lk == "ctrl" || lk == "alt" || lk == "super")
        throw std::invalid_argument("the shortcut `" + text + "` has no key besides its modifiers");
    return acc;
}

void register_global_shortcut_service(App& app) {
    Service s("global-shortcut");
    s.op("register", [](Call& c) -> json {
        auto list = shortcuts_of(c);
        // Stays null when absent, which watch() takes as no handler. The same value is stored with
        // each shortcut in the list.
        json handler = c.args().is_object() && c.args().contains("handler") ? c.args()["handler"] : json();
        auto m = manager(c.app);
        std::vector<std::string> done;
        try {
            for (auto& text : list) {
                m->add(text, c.window(), handler);
                done.push_back(text);
            }
        } catch (...) {
            // Undoes only what this call added. For ["Ctrl+A", "Ctrl+A"] the second entry fails as
            // a duplicate and the first is removed again, while shortcuts from earlier calls stay.
            for (auto& text : done) m->remove(text);  // all or nothing
            throw;
        }
        return nullptr;
    });
    s.op("unregister", [](Call& c) -> json {
        // Works through the list in order, so an unreadable entry stops the call with the ones
        // before it already removed.
        for (auto& text : shortcuts_of(c)) manager(c.app)->remove(text);
        return nullptr;
    });
    s.op("unregister_all", [](Call& c) -> json {
        manager(c.app)->remove_all();
        return nullptr;
    });
    s.op("is_registered", [](Call& c) -> json { return manager(c.app)->registered(arg_string(c, "shortcut")); });
    s.install(app);
}

}  // namespace shell::services
