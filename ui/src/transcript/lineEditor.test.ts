import { describe, expect, it } from "vitest";
import {
  caretRange,
  createEditorSession,
  editorKeyAction,
  moveEditing,
  textToSave,
  type Caret,
  type EditorKey,
  type EditorKeyAction,
} from "./lineEditor";

describe("editorKeyAction", () => {
  const at = (key: string, start: number, end = start, extra: Partial<EditorKey> = {}): EditorKey => ({
    key,
    selectionStart: start,
    selectionEnd: end,
    length: 10,
    ...extra,
  });
  it.each<[string, EditorKey, EditorKeyAction]>([
    ["Escape", at("Escape", 4), "cancel"],
    ["Enter", at("Enter", 4), "commitNext"],
    ["Shift+Enter inserts a line break", at("Enter", 4, 4, { shiftKey: true }), "default"],
    ["Tab", at("Tab", 4), "commitNext"],
    ["Shift+Tab", at("Tab", 4, 4, { shiftKey: true }), "commitPrevious"],
    ["arrow up at the very start", at("ArrowUp", 0), "commitPrevious"],
    ["arrow up inside", at("ArrowUp", 1), "default"],
    ["arrow up with a selection from the start", at("ArrowUp", 0, 3), "default"],
    ["arrow down at the very end", at("ArrowDown", 10), "commitNext"],
    ["arrow down inside", at("ArrowDown", 9), "default"],
    ["arrow down with a selection to the end", at("ArrowDown", 5, 10), "default"],
    ["arrow down in an empty editor", { key: "ArrowDown", selectionStart: 0, selectionEnd: 0, length: 0 }, "commitNext"],
    ["arrow left at the start", at("ArrowLeft", 0), "default"],
    ["a letter", at("a", 4), "default"],
    ["Space", at(" ", 4), "default"],
  ])("%s", (_name, press, action) => {
    expect(editorKeyAction(press)).toBe(action);
  });
});

describe("textToSave", () => {
  it.each<[string, string, string | null]>([
    ["Good morning.", "Good morning, Your Honour.", "Good morning, Your Honour."],
    ["Good morning.", "  Good evening.  ", "Good evening."],
    ["Good morning.", "Good morning.", null],
    ["Good morning.", "  Good morning.\n", null],
    ["Good morning.", "", null],
    ["Good morning.", "   \n ", null],
    ["Line one", "Line one\nLine two", "Line one\nLine two"],
  ])("%j edited to %j saves %j", (start, typed, saved) => {
    expect(textToSave(start, typed)).toBe(saved);
  });
});

describe("editor session", () => {
  it("commits once: Enter, then the focus loss of the closing editor", () => {
    const session = createEditorSession("old");
    expect(session.commit("new")).toBe("new");
    expect(session.commit("newer")).toBeUndefined();
    expect(session.cancel()).toBe(false);
  });

  it("saves nothing after Escape, not even on the focus loss that follows", () => {
    const session = createEditorSession("old");
    expect(session.cancel()).toBe(true);
    expect(session.commit("new")).toBeUndefined();
  });
});

describe("moveEditing", () => {
  const all = [0, 1, 2, 3, 4];
  const matching = [1, 3, 4];
  it.each<[string, number[], number, "next" | "previous", ReturnType<typeof moveEditing>]>([
    ["next line, caret at start", all, 2, "next", { index: 3, caret: "start" }],
    ["previous line, caret at end", all, 2, "previous", { index: 1, caret: "end" }],
    ["past the last line ends editing", all, 4, "next", null],
    ["before the first line ends editing", all, 0, "previous", null],
    ["with a query, among matching lines only", matching, 1, "next", { index: 3, caret: "start" }],
    ["with a query, back among matching lines", matching, 4, "previous", { index: 3, caret: "end" }],
    ["a line no longer shown", matching, 2, "next", null],
  ])("%s", (_name, shown, index, direction, target) => {
    expect(moveEditing(shown, index, direction)).toEqual(target);
  });
});

describe("caretRange", () => {
  it.each<[Caret, number, { start: number; end: number }]>([
    ["start", 12, { start: 0, end: 0 }],
    ["end", 12, { start: 12, end: 12 }],
    [{ start: 3, end: 7 }, 12, { start: 3, end: 7 }],
    [{ start: 3, end: 40 }, 12, { start: 3, end: 12 }],
    [{ start: -2, end: 5 }, 12, { start: 0, end: 5 }],
    [{ start: 8, end: 2 }, 12, { start: 8, end: 8 }],
    [{ start: Number.NaN, end: 2 }, 12, { start: 0, end: 2 }],
  ])("%j in %i characters", (caret, length, range) => {
    expect(caretRange(caret, length)).toEqual(range);
  });
});
