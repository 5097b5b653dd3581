/*
 * Sorts applications into Zoom, Teams, browser or other by comparing cleaned-up identifiers and
 * names with fixed tables, and separately recognises Google Meet window titles. Text is first
 * trimmed of Unicode white space; for applications it is also lowered to ASCII lower case, because
 * the table lookups are exact. A bundle identifier is tried first, and the display name and
 * executable file name decide when it is absent or unknown.
 */
#include "meeting-detect/classify.hpp"

#include <algorithm>

namespace meeting_detect {

namespace {

// Decodes one UTF-8 code point at `i`; returns its length (1 for an invalid byte).
std::size_t decode_at(std::string_view s, std::size_t i, char32_t& cp) {
    auto b = static_cast<unsigned char>(s[i]);
    // The lead byte's high bits give the sequence length; 0 marks a stray continuation byte or an
    // impossible lead byte.
    std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    // A sequence cut off by the end of the text becomes U+FFFD with length 1, so callers still
    // advance and never read past the end. U+FFFD is not white space, so trimming keeps broken
    // bytes.
    if (len == 0 || i + len > s.size()) {
        cp = 0xFFFD;
        return 1;
    }
    if (len == 1) {
        cp = b;
        return 1;
    }
    // Keeps only the payload bits of the lead byte, then each continuation byte adds six. For E2
    // 80 93 the mask is 0x0F, and v goes 0x2, 0x80, 0x2013.
    char32_t v = b & (0xFF >> (len + 1));
    for (std::size_t k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) {
            cp = 0xFFFD;
            return 1;
        }
        v = (v << 6) | (c & 0x3F);
    }
    cp = v;
    return len;
}

// The White_Space property of Unicode.
bool is_unicode_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
           c == 0x3000;
}

bool contains(const std::vector<std::string_view>& table, std::string_view value) {
    return std::find(table.begin(), table.end(), value) != table.end();
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }
// The size check must come first, since the unsigned subtraction would wrap for a text shorter
// than the suffix.
bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

}  // namespace

std::string trim_unicode_space(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    // Leading.
    while (begin < text.size()) {
        char32_t cp;
        std::size_t len = decode_at(text, begin, cp);
        if (!is_unicode_space(cp)) break;
        begin += len;
    }
    // Trailing: walk forward, remembering where the last non-space code point ended.
    std::size_t last_end = begin;
    // Starting last_end at begin makes text of nothing but white space yield an empty string. For
    // " a b " begin is 1 and last_end moves to 2, then 4, so "a b" remains with its inner space.
    for (std::size_t i = begin; i < text.size();) {
        char32_t cp;
        std::size_t len = decode_at(text, i, cp);
        i += len;
        if (!is_unicode_space(cp)) last_end = i;
    }
    end = last_end;
    return std::string(text.substr(begin, end - begin));
}

// Only ASCII letters are lowered; bytes of multi-byte characters lie outside A to Z and pass
// through unchanged.
std::string normalize_app_name(std::string_view text) {
    std::string out = trim_unicode_space(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Entries in this and the following tables must be lower case without outer white space, because
// classify_app normalises its input and then looks for an exact match. An entry with a capital
// would never be found.
const std::vector<std::string_view>& zoom_bundle_ids() {
    static const std::vector<std::string_view> t = {"us.zoom.xos"};
    return t;
}
const std::vector<std::string_view>& teams_bundle_ids() {
    static const std::vector<std::string_view> t = {"com.microsoft.teams2", "com.microsoft.teams"};
    return t;
}
const std::vector<std::string_view>& browser_bundle_ids() {
    static const std::vector<std::string_view> t = {
        "com.google.chrome",          "com.google.chrome.beta",      "com.google.chrome.dev",
        "com.google.chrome.canary",   "com.microsoft.edgemac",       "com.microsoft.edgemac.beta",
        "com.microsoft.edgemac.dev",  "com.microsoft.edgemac.canary", "org.mozilla.firefox",
        "org.mozilla.firefoxdeveloperedition", "com.brave.browser", "com.brave.browser.beta",
        "com.brave.browser.dev",      "com.brave.browser.nightly",   "company.thebrowser.browser"};
    return t;
}
const std::vector<std::string_view>& zoom_names() {
    static const std::vector<std::string_view> t = {"zoom", "zoom.exe", "zoom.us", "zoom meetings"};
    return t;
}
const std::vector<std::string_view>& teams_names() {
    static const std::vector<std::string_view> t = {"teams",  "teams.exe",   "ms-teams",        "ms-teams.exe",
                                                    "msteams", "msteams.exe", "microsoft teams", "microsoft teams classic"};
    return t;
}
const std::vector<std::string_view>& browser_names() {
    static const std::vector<std::string_view> t = {
        "chrome",  "chrome.exe",        "google chrome",         "google-chrome",  "google-chrome-stable",
        "msedge",  "msedge.exe",        "microsoft edge",        "microsoft-edge", "microsoft-edge-stable",
        "firefox", "firefox.exe",       "mozilla firefox",       "brave",          "brave.exe",
        "brave browser", "brave-browser", "brave-browser-stable", "arc",           "arc.exe"};
    return t;
}

// Accepts both separators, so a Windows path is split correctly on other systems too. Without a
// separator the whole text is returned, and a path ending in one gives an empty name. The result
// is a view into the caller's text.
std::string_view file_name_of(std::string_view path) {
    auto pos = path.find_last_of("/\\");
    return pos == std::string_view::npos ? path : path.substr(pos + 1);
}

AppKind classify_app(const AppCandidate& candidate) {
    if (candidate.bundle_id) {
        std::string id = normalize_app_name(*candidate.bundle_id);
        if (contains(zoom_bundle_ids(), id)) return AppKind::Zoom;
        if (contains(teams_bundle_ids(), id)) return AppKind::Teams;
        // Tested independently, so "msteams_8wekyb3d8bbwe" shares its underscore.
        if (starts_with(id, "msteams_") && ends_with(id, "_8wekyb3d8bbwe")) return AppKind::Teams;
        // An identifier that matches nothing does not end the search; the name and path below
        // still get their chance.
        if (contains(browser_bundle_ids(), id)) return AppKind::Browser;
    }
    std::string name = normalize_app_name(candidate.name);
    std::optional<std::string> file;
    if (candidate.exe_path) file = normalize_app_name(file_name_of(*candidate.exe_path));
    auto either_in = [&](const std::vector<std::string_view>& table) {
        return contains(table, name) || (file && contains(table, *file));
    };
    // Each table is tested against both name and file before the next table, so the order sets the
    // priority: a candidate named "chrome" whose file is "zoom.exe" counts as Zoom.
    if (either_in(zoom_names())) return AppKind::Zoom;
    if (either_in(teams_names())) return AppKind::Teams;
    if (either_in(browser_names())) return AppKind::Browser;
    return AppKind::Other;
}

bool is_meet_title(std::string_view title) {
    std::string t = trim_unicode_space(title);
    // Unlike application names, titles are compared case-sensitively. The escaped bytes are an en
    // dash. As trimming removes the final space, a bare "Meet - " becomes "Meet -" and does not
    // match; some text must follow the dash.
    return t == "Google Meet" || starts_with(t, "Meet - ") || starts_with(t, "Meet \xE2\x80\x93 ");
}

}  // namespace meeting_detect
