/*
 * Decodes the arguments of each command and passes them to the tray or keep-awake state that the
 * application manages, then answers null.
 */
#include "src/cmd/ui.hpp"

#include "src/errors.hpp"
#include "src/keepawake.hpp"
#include "src/tray.hpp"

namespace lexora::cmd {

json set_tray(CommandContext& ctx) {
    bool enabled = ctx.arg("enabled", decode_bool);
    TrayLabels labels = ctx.arg("labels", decode_tray_labels);
    auto state = ctx.app.try_state<TrayState>();
    if (!state) throw Error("the tray state is not managed");
    apply_tray(ctx.app, *state, enabled, labels);
    return nullptr;
}

json keepawake_start(CommandContext& ctx) {
    std::string tag = ctx.arg("tag", decode_string);
    KeepAwakeFlags flags = ctx.arg("flags", decode_keepawake_flags);
    // Without a managed KeepAwake this does nothing and still answers null, whereas set_tray
    // throws when its state is absent.
    if (auto state = ctx.app.try_state<KeepAwake>()) state->start(tag, flags);
    return nullptr;
}

json keepawake_stop(CommandContext& ctx) {
    std::string tag = ctx.arg("tag", decode_string);
    if (auto state = ctx.app.try_state<KeepAwake>()) state->stop(tag);
    return nullptr;
}

}  // namespace lexora::cmd
