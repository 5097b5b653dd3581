// Which keys belong to the playback and which to the element that has the focus: Space in the
// window plays or pauses, except where it types, presses or chooses something, and never while a
// dialog or a menu is open.

/** The parts of a focused element (or key event target) that the decisions read. */
export interface KeyTarget {
  tagName?: string;
  /** An input element's type. */
  type?: string;
  isContentEditable?: boolean;
  /** The element's role attribute. */
  role?: string | null;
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

// Roles of controls that Space presses, checks, chooses or moves (the seek bar is a slider).
const SPACE_ROLES = new Set([
  "button",
  "checkbox",
  "combobox",
  "listbox",
  "menuitem",
  "menuitemcheckbox",
  "menuitemradio",
  "option",
  "radio",
  "slider",
  "spinbutton",
  "switch",
  "tab",
  "textbox",
]);

/** A control on which Space acts by itself: text entry, a button, a switch, a radio, a slider… */
export function operatesSpace(target: KeyTarget | null | undefined): boolean {
  if (!target) return false;
  if (isTextEntry(target)) return true;
  if (target.role && SPACE_ROLES.has(target.role.trim().toLowerCase())) return true;
  switch (target.tagName?.toUpperCase()) {
    case "BUTTON":
    case "INPUT":
    case "SUMMARY":
      return true;
    default:
      return false;
  }
}

export const isSpaceKey = (key: string): boolean => key === " " || key === "Spacebar";

/**
 * Whether a key press in the window toggles playback (and is consumed): Space without Control,
 * Alt or Meta, while no dialog or menu is open, on no control that Space operates itself.
 */
export function spaceTogglesPlayback(press: KeyPress, target: KeyTarget | null | undefined, overlayOpen: boolean): boolean {
  if (!isSpaceKey(press.key) || press.ctrlKey || press.altKey || press.metaKey) return false;
  return !overlayOpen && !operatesSpace(target);
}
