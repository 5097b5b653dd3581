/*
 * Sets up the meeting prompt at start and answers the commands that switch detection, read or
 * dismiss the prompt, and react when its window is ready. Where the commands here change
 * MeetingPromptState they hold PromptLock, and they hide the window after giving the lock back.
 * Failures of the prompt's state reach the caller as fixed texts by way of plain.
 */
#include "src/meeting_prompt/commands.hpp"

#include "src/errors.hpp"
#include "src/logging.hpp"
#include "src/meeting_prompt/settings.hpp"
#include "src/meeting_prompt/transitions.hpp"
#include "src/meeting_prompt/watcher.hpp"
#include "src/meeting_prompt/window.hpp"

namespace lexora {

// A failure is logged and goes no further, so the caller carries on without the prompt. Each step
// runs only if the ones before it succeeded.
void init_meeting_prompt(shell::App& app) {
    try {
        app.manage(std::make_shared<MeetingPromptState>());  // keeps an already managed one
        ensure_meeting_prompt_window(app);
        if (is_meeting_detection_enabled(app)) start_meeting_detector(app);
    } catch (const std::exception& e) {
        LOG_ERROR("lexora::setup", "could not initialize meeting prompt: {}", e.what());
    }
}

}  // namespace lexora

namespace lexora::cmd {

namespace {

// Runs a step whose failure is answered with exactly its text.
template <class F>
auto plain(F&& step) -> decltype(step()) {
    // PromptStateError alone is translated; other exceptions pass through unchanged.
    try {
        return step();
    } catch (const PromptStateError& e) {
        throw FixedFailure(e.what());
    }
}

}  // namespace

json get_meeting_detection_enabled(CommandContext& ctx) { return is_meeting_detection_enabled(ctx.app); }

json set_meeting_detection_enabled(CommandContext& ctx) {
    bool enabled = ctx.arg("enabled", decode_bool);
    shell::App& app = ctx.app;
    // The flag is saved before anything else: later failures leave it as asked.
    plain([&] { save_meeting_detection_enabled(app, enabled); });
    if (enabled) {
        // If the window cannot be ensured, the detector is not started.
        plain([&] { ensure_meeting_prompt_window(app); });
        plain([&] { start_meeting_detector(app); });
        return nullptr;
    }
    auto state = app.try_state<MeetingPromptState>();
    // Without a managed state there is no detector handle to take, and the saved flag is all that
    // changes.
    if (!state) return nullptr;
    std::unique_ptr<MeetingDetectorHandle> handle;
    plain([&] {
        // The lock ends with this step; the handle taken out under it is stopped afterwards,
        // outside the lock.
        PromptLock lock(*state);
        handle = apply_detection_off(*state);
    });
    // Commands run on the event loop, which the watcher may be waiting for: never wait here.
    stop_meeting_detector_later(std::move(handle));
    hide_meeting_prompt(app);
    return nullptr;
}

json get_meeting_prompt_state(CommandContext& ctx) {
    auto source = plain([&] { return prompted_meeting_source(ctx.app); });
    // Having no prompted meeting is a normal answer, null, and not a failure.
    if (!source) return nullptr;
    return meeting_prompt_payload(*source);
}

json dismiss_meeting_prompt(CommandContext& ctx) {
    auto state = ctx.app.try_state<MeetingPromptState>();
    if (!state) throw FixedFailure(kPromptNotInitialized);
    bool hide = plain([&] {
        PromptLock lock(*state);
        return apply_dismiss(*state);
    });
    if (hide) hide_meeting_prompt(ctx.app);
    return nullptr;
}

json meeting_prompt_ready(CommandContext& ctx) {
    const std::string& label = ctx.window();
    if (label.empty() || !ctx.app.windows().exists(label)) throw FixedFailure("current webview is not a WebviewWindow");
    auto source = plain([&] { return prompted_meeting_source(ctx.app); });
    // With no prompted meeting the calling window is hidden, and a false result from hide_window
    // is answered as an unknown label.
    if (!source) {
        if (!ctx.app.hide_window(label)) throw FixedFailure("window `" + label + "` not found");
        return nullptr;
    }
    plain([&] {
        // Positioned before it is shown, so it does not appear in one place and then jump to
        // another; the meeting's state is emitted last.
        position_meeting_prompt(ctx.app, label, EventLoopAccess::Direct);
        show_meeting_prompt(ctx.app, label);
        emit_meeting_prompt_state(ctx.app, *source);
    });
    return nullptr;
}

}  // namespace lexora::cmd
