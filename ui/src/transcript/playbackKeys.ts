// Which keys belong to the playback and which to the element that has the focus: Space anywhere
// in the window plays or pauses, except where it types or chooses something.

/** The parts of a focused element (or key event target) that the decisions read. */
export interface KeyTarget {
  tagName?: string;
  /** An input element's type. */
  type?: string;
  isContentEditable?: boolean;
}

export interface KeyPress {
  key: string;
  ctrlKey?: boolean;
  altKey?: boolean;
  metaKey?: boolean;
}

// Inputs that take no typed text; every other input type is a text field.
const NON_TEXT_INPUT_TYPES = new Set(["button", "checkbox", "radio", "range", "submit", "reset", "image", "color", "file", "hidden"]);

/** A text field, a text area, a selection list or editable content: keys there type or choose. */
export function isTextEntry(target: KeyTarget | null | undefined): boolean {
  if (!target) return false;
  if (target.isContentEditable) return true;
  switch (target.tagName?.toUpperCase()) {
    case "TEXTAREA":
    case "SELECT":
      return true;
    case "INPUT":
      return !NON_TEXT_INPUT_TYPES.has((target.type ?? "text").toLowerCase());
    default:
      return false;
  }
}

export const isSpaceKey = (key: string): boolean => key === " " || key === "Spacebar";

/**
 * Whether a key press in the window toggles playback (and is consumed): Space without Control,
 * Alt or Meta, outside text entry, and not on the player's seek bar, which handles Space itself.
 */
export function spaceTogglesPlayback(press: KeyPress, target: KeyTarget | null | undefined, onSeekBar: boolean): boolean {
  if (!isSpaceKey(press.key) || press.ctrlKey || press.altKey || press.metaKey) return false;
  return !onSeekBar && !isTextEntry(target);
}
