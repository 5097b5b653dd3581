/*
 * Runs one detection pass. The probe's recording applications are classified, browsers are given
 * the process ids that may own their windows, and the kinds found are reduced to one result. Zoom
 * wins over Teams, and Teams over a meeting in a browser. Window titles are the last resort: they
 * are consulted when neither of the other two is recording, a browser is, and the caller allows
 * it. The process ids must be complete before that step, because they alone tie a window to a
 * browser.
 */
#include "meeting-detect/detect.hpp"

#include <algorithm>

namespace meeting_detect {

// Folds A-Z byte by byte, so "/opt/App" equals "/opt/app", while non-ASCII letters that differ in
// case stay different.
bool same_path_ignoring_ascii_case(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

namespace {

bool meet_window_shown(DetectorProbe& probe, const std::vector<const AppCandidate*>& browsers) {
    auto owned_by_browser = [&](std::uint32_t pid) {
        return std::any_of(browsers.begin(), browsers.end(), [&](const AppCandidate* c) {
            return std::find(c->pids.begin(), c->pids.end(), pid) != c->pids.end();
        });
    };
    // The walk returns nothing, so the visitor leaves its finding here. Answering true at the
    // first Meet title also ends the walk.
    bool matched = false;
    probe.for_each_window(owned_by_browser, [&](std::uint32_t, const std::string& title) {
        if (!is_meet_title(title)) return false;
        matched = true;
        return true;
    });
    return matched;
}

}  // namespace

DetectionResult detect_once(DetectorProbe& probe, bool check_browsers) {
    DetectionResult result;
    std::vector<AppCandidate> candidates = probe.microphone_apps();
    // With nobody recording, the all-false result is returned before processes or windows are
    // asked for.
    if (candidates.empty()) return result;

    std::vector<AppKind> kinds;
    kinds.reserve(candidates.size());
    for (auto& c : candidates) kinds.push_back(classify_app(c));

    // Browser process ids: every process of the browser's executable may own its windows (the
    // process that records is rarely the one that owns the window).
    bool need_processes = false;
    // A process list is useful only when some browser has a path to compare it with, so the probe
    // is spared the walk otherwise.
    for (std::size_t i = 0; i < candidates.size(); ++i)
        if (kinds[i] == AppKind::Browser && candidates[i].exe_path) need_processes = true;
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        AppCandidate& c = candidates[i];
        c.pids.clear();
        // The stream's own process goes in first, so a browser whose path is unknown can still be
        // matched to a window by this id.
        if (kinds[i] == AppKind::Browser && c.stream_pid) c.pids.push_back(*c.stream_pid);
    }
    if (need_processes) {
        std::vector<ProcessEntry> processes = probe.processes();
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            AppCandidate& c = candidates[i];
            if (kinds[i] != AppKind::Browser || !c.exe_path) continue;
            for (auto& p : processes)
                if (same_path_ignoring_ascii_case(p.exe_path, *c.exe_path) &&
                    std::find(c.pids.begin(), c.pids.end(), p.pid) == c.pids.end())
                    c.pids.push_back(p.pid);
        }
    }

    result.microphone_in_use = true;
    result.browser_in_use = std::find(kinds.begin(), kinds.end(), AppKind::Browser) != kinds.end();

    auto any_kind = [&](AppKind k) { return std::find(kinds.begin(), kinds.end(), k) != kinds.end(); };
    if (any_kind(AppKind::Zoom)) {
        result.recording = true;
        result.source = MeetingSource::Zoom;
    } else if (any_kind(AppKind::Teams)) {
        result.recording = true;
        result.source = MeetingSource::Teams;
    } else if (check_browsers && result.browser_in_use) {
        // These pointers refer into candidates, which must not grow or be reordered while they are
        // in use.
        std::vector<const AppCandidate*> browsers;
        for (std::size_t i = 0; i < candidates.size(); ++i)
            if (kinds[i] == AppKind::Browser) browsers.push_back(&candidates[i]);
        if (meet_window_shown(probe, browsers)) {
            result.recording = true;
            result.source = MeetingSource::Meet;
        }
    }
    return result;
}

}  // namespace meeting_detect
