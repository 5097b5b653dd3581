// Correcting a transcript line in place: where the caret starts, what the editor's keys do, what a
// commit saves and which line editing moves to. Moves follow the shown (filtered) lines; edits
// address a segment by its position in the job's full list.

/** Where the caret starts: at the start, at the end, or a selection in the line's trimmed text. */
export type Caret = "start" | "end" | { start: number; end: number };

export interface Editing {
  /** The segment's position in the job's full list. */
  index: number;
  caret: Caret;
}

/** The caret as a selection range, clamped to a text of the given length. */
export function caretRange(caret: Caret, length: number): { start: number; end: number } {
  if (caret === "start") return { start: 0, end: 0 };
  if (caret === "end") return { start: length, end: length };
  const clampTo = (value: number) => Math.min(length, Math.max(0, Math.trunc(Number.isFinite(value) ? value : 0)));
  const start = clampTo(caret.start);
  return { start, end: Math.max(start, clampTo(caret.end)) };
}

export type EditorKeyAction = "cancel" | "commitNext" | "commitPrevious" | "default";

export interface EditorKey {
  key: string;
  shiftKey?: boolean;
  selectionStart: number;
  selectionEnd: number;
  /** Length of the editor's current text. */
  length: number;
}

/**
 * What a key does in the line editor. Escape cancels; Enter (without Shift) and Tab commit and
 * move to the next line, Shift+Tab to the previous; arrow up with the caret at the very start, or
 * arrow down at the very end, commit and move. Everything else edits as usual ("default"), so
 * Shift+Enter inserts a line break.
 */
export function editorKeyAction(press: EditorKey): EditorKeyAction {
  const caretOnly = press.selectionStart === press.selectionEnd;
  switch (press.key) {
    case "Escape":
      return "cancel";
    case "Enter":
      return press.shiftKey ? "default" : "commitNext";
    case "Tab":
      return press.shiftKey ? "commitPrevious" : "commitNext";
    case "ArrowUp":
      return caretOnly && press.selectionStart === 0 ? "commitPrevious" : "default";
    case "ArrowDown":
      return caretOnly && press.selectionEnd === press.length ? "commitNext" : "default";
    default:
      return "default";
  }
}

/**
 * The text a commit saves: the typed text trimmed, when it is not empty and differs from the text
 * the editor started with; otherwise null (an emptied line keeps its text).
 */
export function textToSave(startText: string, typed: string): string | null {
  const text = typed.trim();
  return text !== "" && text !== startText ? text : null;
}

/**
 * One editor's ending. It ends once: after Enter has committed, the focus loss that follows
 * commits nothing more.
 */
export interface EditorSession {
  /** The text to save (or null for none); undefined when the editor has already ended. */
  commit(typed: string): string | null | undefined;
  /** True when this ended the editor. */
  cancel(): boolean;
}

export function createEditorSession(startText: string): EditorSession {
  let ended = false;
  return {
    commit(typed) {
      if (ended) return undefined;
      ended = true;
      return textToSave(startText, typed);
    },
    cancel() {
      if (ended) return false;
      ended = true;
      return true;
    },
  };
}

/**
 * The line editing moves to among the shown lines (segment positions in shown order): the next
 * one opens with the caret at its start, the previous one with the caret at its end; null past the
 * first or last shown line (editing ends).
 */
export function moveEditing(shownIndices: readonly number[], index: number, direction: "next" | "previous"): Editing | null {
  const row = shownIndices.indexOf(index);
  if (row < 0) return null;
  const target = shownIndices[direction === "next" ? row + 1 : row - 1];
  if (target === undefined) return null;
  return { index: target, caret: direction === "next" ? "start" : "end" };
}

/** The editor's start for Enter on a focused line: the caret at the end. */
export const editingFromKeyboard = (index: number): Editing => ({ index, caret: "end" });
