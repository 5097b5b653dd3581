// Accelerator texts of the recording shortcut: the default, the suggestions, how a part is shown on a
// key cap, and what the key-chord recorder makes of a key press (read from the key's physical code,
// so the keyboard layout does not change the chord).
import { settingsKeys } from "../settings/settingsKeys";

export const DEFAULT_RECORDING_SHORTCUT = settingsKeys["recording.shortcut"].default;

export const POPULAR_SHORTCUTS: readonly string[] = ["CmdOrCtrl+Shift+Space", "Alt+Space", "CmdOrCtrl+Shift+D", "CmdOrCtrl+Shift+V"];

const KEY_CAP_LABELS: Readonly<Record<string, string>> = {
  CmdOrCtrl: "Ctrl",
  CommandOrControl: "Ctrl",
  Cmd: "⌘",
  Command: "⌘",
  Super: "Win",
  Control: "Ctrl",
  Ctrl: "Ctrl",
  Alt: "Alt",
  Option: "⌥",
  Shift: "Shift",
  Space: "Space",
  Enter: "Enter",
  Backspace: "Backspace",
  Tab: "Tab",
  Up: "↑",
  Down: "↓",
  Left: "←",
  Right: "→",
};

/** The text on the key cap of one accelerator part. */
export function keyCapLabel(part: string): string {
  return Object.hasOwn(KEY_CAP_LABELS, part) ? KEY_CAP_LABELS[part] : part;
}

/** The parts of an accelerator, one key cap each; an empty text has none. */
export function acceleratorParts(accelerator: string): string[] {
  return accelerator === "" ? [] : accelerator.split("+");
}

/** What the recorder reads of a key event. */
export interface KeyChordEvent {
  key: string;
  code: string;
  ctrlKey: boolean;
  metaKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
}

/** The held modifiers in the order an accelerator writes them. */
export function heldModifiers(event: Pick<KeyChordEvent, "ctrlKey" | "metaKey" | "altKey" | "shiftKey">): string[] {
  const held: string[] = [];
  if (event.ctrlKey) held.push("CmdOrCtrl");
  if (event.metaKey) held.push("Super");
  if (event.altKey) held.push("Alt");
  if (event.shiftKey) held.push("Shift");
  return held;
}

const KEYS_TAKEN_AS_NAMED = new Set([
  "Space", "Enter", "Tab", "Backspace", "Delete", "Home", "End", "PageUp", "PageDown", "Insert",
  "Minus", "Equal", "BracketLeft", "BracketRight", "Backslash", "Semicolon", "Quote", "Comma", "Period", "Slash", "Backquote",
]);

const ARROWS: Readonly<Record<string, string>> = { ArrowUp: "Up", ArrowDown: "Down", ArrowLeft: "Left", ArrowRight: "Right" };

/** The accelerator's main key for a physical key code, or null for a key that cannot be one (modifiers among them). */
export function mainKeyFromCode(code: string): string | null {
  let match = /^Key([A-Z])$/.exec(code);
  if (match) return match[1];
  match = /^Digit([0-9])$/.exec(code);
  if (match) return match[1];
  match = /^Numpad([0-9])$/.exec(code);
  if (match) return `Num${match[1]}`;
  if (/^F[0-9]{1,2}$/.test(code)) return code;
  if (Object.hasOwn(ARROWS, code)) return ARROWS[code];
  if (KEYS_TAKEN_AS_NAMED.has(code)) return code;
  return null;
}

/** What a key press while capturing does. */
export type CaptureStep =
  /** Escape: capturing stops, nothing changes. */
  | { kind: "cancel" }
  /** Show these parts and keep capturing. */
  | { kind: "show"; parts: string[] }
  /** A complete chord: store it, capturing stops. */
  | { kind: "accept"; accelerator: string };

export function captureKeyDown(event: KeyChordEvent): CaptureStep {
  if (event.key === "Escape" || event.code === "Escape") return { kind: "cancel" };
  const modifiers = heldModifiers(event);
  const mainKey = mainKeyFromCode(event.code);
  if (mainKey === null) return { kind: "show", parts: modifiers };
  if (modifiers.length === 0) return { kind: "show", parts: [mainKey] };
  return { kind: "accept", accelerator: [...modifiers, mainKey].join("+") };
}

/** On a key release while capturing: the modifiers still held. */
export function captureKeyUp(event: KeyChordEvent): string[] {
  return heldModifiers(event);
}

/** What the recorder's button shows: key caps, or a message when there is nothing to show. */
export function recorderDisplay(
  capturing: boolean,
  held: readonly string[],
  value: string,
): { parts: string[] } | { message: "pressShortcutKeys" | "globalHotkeyShortcut" } {
  const parts = capturing ? [...held] : acceleratorParts(value);
  if (parts.length > 0) return { parts };
  return { message: capturing ? "pressShortcutKeys" : "globalHotkeyShortcut" };
}

/** The small reset button beside the recorder. */
export function showsResetButton(value: string, defaultValue: string | undefined, capturing: boolean): boolean {
  return defaultValue !== undefined && value !== defaultValue && !capturing;
}
