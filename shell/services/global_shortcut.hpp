#pragma once
// Global shortcuts (service "global-shortcut") through X11 key grabs on the root window.
//   register {shortcuts: ["CommandOrControl+Shift+R", ...] | shortcut: "..."} → null
//   unregister {shortcuts | shortcut} → null;  unregister_all → null
//   is_registered {shortcut} → bool
// A registered shortcut reports to the page that registered it with the event
// "global-shortcut://event" and the payload {"shortcut": TEXT AS REGISTERED, "id": N,
// "state": "Pressed" | "Released"}; the call's optional `handler` value is passed back as
// "handler" so a page can tell its callbacks apart. Key repeat sends no extra events.
// Without an X display (for example `--serve` without DISPLAY) every registration fails with a
// clear error; is_registered answers false and the unregister operations do nothing.
#include <cstdint>
#include <string>

#include "shell/app.hpp"

namespace shell::services {

inline constexpr const char* kShortcutEvent = "global-shortcut://event";

// An accelerator: X modifier mask (ShiftMask, ControlMask, Mod1Mask = Alt, Mod4Mask = Super) and
// key symbol. Parsing is case-insensitive; modifiers: Shift, Control/Ctrl, CommandOrControl/
// CmdOrCtrl/CmdOrControl (Control here), Command/Cmd/Super/Meta/Win, Alt/Option/AltGr; keys:
// letters, digits, F1-F24, named keys (Space, Enter, Tab, Escape, Backspace, Delete, Insert, Home,
// End, PageUp, PageDown, arrows, Plus, Minus, ...), "KeyA"/"Digit1"/"Numpad1" forms.
struct Accelerator {
    unsigned modifiers = 0;
    unsigned long keysym = 0;
    bool operator==(const Accelerator&) const = default;
    bool operator<(const Accelerator& o) const {
        return modifiers != o.modifiers ? modifiers < o.modifiers : keysym < o.keysym;
    }
};
// Throws std::invalid_argument with a clear text for an accelerator that cannot be read.
Accelerator parse_accelerator(const std::string& text);

void register_global_shortcut_service(App& app);

}  // namespace shell::services
