import { describe, expect, it } from "vitest";
import { acceleratorParts, captureKeyDown, captureKeyUp, keyCapLabel, mainKeyFromCode, recorderDisplay, showsResetButton, type KeyChordEvent } from "./shortcutKeys";

describe("mainKeyFromCode", () => {
  it.each([
    ["KeyA", "A"],
    ["KeyR", "R"],
    ["KeyZ", "Z"],
    ["Digit0", "0"],
    ["Digit9", "9"],
    ["Numpad0", "Num0"],
    ["Numpad7", "Num7"],
    ["F1", "F1"],
    ["F12", "F12"],
    ["F24", "F24"],
    ["ArrowUp", "Up"],
    ["ArrowDown", "Down"],
    ["ArrowLeft", "Left"],
    ["ArrowRight", "Right"],
    ...["Space", "Enter", "Tab", "Backspace", "Delete", "Home", "End", "PageUp", "PageDown", "Insert"].map((code) => [code, code]),
    ...["Minus", "Equal", "BracketLeft", "BracketRight", "Backslash", "Semicolon", "Quote", "Comma", "Period", "Slash", "Backquote"].map((code) => [code, code]),
  ])("%s gives %s", (code, key) => expect(mainKeyFromCode(code)).toBe(key));

  it.each([
    "ControlLeft", "ControlRight", "ShiftLeft", "AltLeft", "AltRight", "MetaLeft", "MetaRight", "CapsLock", "Escape",
    "NumpadAdd", "NumpadEnter", "NumpadDecimal", "F123", "Fn", "IntlBackslash", "ContextMenu", "PrintScreen", "Keya", "KeyAB", "",
  ])("%s is no main key", (code) => expect(mainKeyFromCode(code)).toBeNull());
});

describe("capturing a chord", () => {
  const press = (code: string, held: Partial<KeyChordEvent> = {}, key = code): KeyChordEvent => ({
    key,
    code,
    ctrlKey: false,
    metaKey: false,
    altKey: false,
    shiftKey: false,
    ...held,
  });
  const all = { ctrlKey: true, metaKey: true, altKey: true, shiftKey: true };

  it.each([
    { name: "Ctrl+Shift+R", event: press("KeyR", { ctrlKey: true, shiftKey: true }, "R"), step: { kind: "accept", accelerator: "CmdOrCtrl+Shift+R" } },
    { name: "Alt+Space", event: press("Space", { altKey: true }, " "), step: { kind: "accept", accelerator: "Alt+Space" } },
    { name: "modifiers in their fixed order", event: press("F5", all), step: { kind: "accept", accelerator: "CmdOrCtrl+Super+Alt+Shift+F5" } },
    { name: "the Windows key is Super", event: press("KeyK", { metaKey: true }, "k"), step: { kind: "accept", accelerator: "Super+K" } },
    { name: "numpad digit", event: press("Numpad3", { ctrlKey: true }, "3"), step: { kind: "accept", accelerator: "CmdOrCtrl+Num3" } },
    { name: "arrow", event: press("ArrowLeft", { shiftKey: true }), step: { kind: "accept", accelerator: "Shift+Left" } },
    { name: "punctuation by position, not by character", event: press("Semicolon", { ctrlKey: true }, "ñ"), step: { kind: "accept", accelerator: "CmdOrCtrl+Semicolon" } },
    { name: "the letter key's position, whatever it types", event: press("KeyQ", { altKey: true }, "a"), step: { kind: "accept", accelerator: "Alt+Q" } },
    { name: "a letter alone is shown, capturing goes on", event: press("KeyA", {}, "a"), step: { kind: "show", parts: ["A"] } },
    { name: "a function key alone is shown", event: press("F9"), step: { kind: "show", parts: ["F9"] } },
    { name: "Ctrl alone shows itself", event: press("ControlLeft", { ctrlKey: true }, "Control"), step: { kind: "show", parts: ["CmdOrCtrl"] } },
    { name: "Meta alone shows Super", event: press("MetaLeft", { metaKey: true }, "Meta"), step: { kind: "show", parts: ["Super"] } },
    { name: "Ctrl+Shift held shows both", event: press("ShiftLeft", { ctrlKey: true, shiftKey: true }, "Shift"), step: { kind: "show", parts: ["CmdOrCtrl", "Shift"] } },
    { name: "AltGr without the Alt flag shows nothing", event: press("AltRight", {}, "AltGraph"), step: { kind: "show", parts: [] } },
    { name: "AltGr reported as Ctrl+Alt shows those", event: press("AltRight", { ctrlKey: true, altKey: true }, "AltGraph"), step: { kind: "show", parts: ["CmdOrCtrl", "Alt"] } },
    { name: "a key without a main key shows the held modifiers", event: press("NumpadAdd", { shiftKey: true }, "+"), step: { kind: "show", parts: ["Shift"] } },
    { name: "Escape cancels", event: press("Escape", {}, "Escape"), step: { kind: "cancel" } },
    { name: "Escape with modifiers cancels", event: press("Escape", { ctrlKey: true, shiftKey: true }, "Escape"), step: { kind: "cancel" } },
  ])("$name", ({ event, step }) => expect(captureKeyDown(event)).toEqual(step));

  it("a release shows the modifiers still held", () => {
    expect(captureKeyUp(press("KeyR", { ctrlKey: true, shiftKey: true }, "r"))).toEqual(["CmdOrCtrl", "Shift"]);
    expect(captureKeyUp(press("ShiftLeft", {}, "Shift"))).toEqual([]);
  });
});

describe("key caps", () => {
  it.each([
    ["CmdOrCtrl", "Ctrl"],
    ["CommandOrControl", "Ctrl"],
    ["Cmd", "⌘"],
    ["Command", "⌘"],
    ["Super", "Win"],
    ["Control", "Ctrl"],
    ["Ctrl", "Ctrl"],
    ["Alt", "Alt"],
    ["Option", "⌥"],
    ["Shift", "Shift"],
    ["Space", "Space"],
    ["Enter", "Enter"],
    ["Backspace", "Backspace"],
    ["Tab", "Tab"],
    ["Up", "↑"],
    ["Down", "↓"],
    ["Left", "←"],
    ["Right", "→"],
    ["R", "R"],
    ["Num3", "Num3"],
    ["F12", "F12"],
    ["toString", "toString"],
  ])("%s reads %s", (part, label) => expect(keyCapLabel(part)).toBe(label));

  it.each([
    ["CmdOrCtrl+Shift+R", ["CmdOrCtrl", "Shift", "R"]],
    ["Alt+Space", ["Alt", "Space"]],
    ["", []],
  ])("%s has the caps %o", (accelerator, parts) => expect(acceleratorParts(accelerator)).toEqual(parts));
});

describe("the recorder's button", () => {
  it.each([
    { capturing: false, held: [], value: "Alt+Space", shown: { parts: ["Alt", "Space"] } },
    { capturing: false, held: [], value: "", shown: { message: "globalHotkeyShortcut" } },
    { capturing: true, held: [], value: "Alt+Space", shown: { message: "pressShortcutKeys" } },
    { capturing: true, held: ["CmdOrCtrl", "Shift"], value: "Alt+Space", shown: { parts: ["CmdOrCtrl", "Shift"] } },
  ])("capturing $capturing, held $held, value '$value'", ({ capturing, held, value, shown }) => {
    expect(recorderDisplay(capturing, held, value)).toEqual(shown);
  });

  it.each([
    { value: "Alt+Space", defaultValue: "CmdOrCtrl+Shift+R", capturing: false, shown: true },
    { value: "CmdOrCtrl+Shift+R", defaultValue: "CmdOrCtrl+Shift+R", capturing: false, shown: false },
    { value: "Alt+Space", defaultValue: "CmdOrCtrl+Shift+R", capturing: true, shown: false },
    { value: "Alt+Space", defaultValue: undefined, capturing: false, shown: false },
  ])("reset shown: $shown for $value (default $defaultValue, capturing $capturing)", ({ value, defaultValue, capturing, shown }) => {
    expect(showsResetButton(value, defaultValue, capturing)).toBe(shown);
  });
});
