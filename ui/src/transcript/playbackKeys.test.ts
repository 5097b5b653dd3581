import { describe, expect, it } from "vitest";
import { isTextEntry, operatesSpace, spaceTogglesPlayback, type KeyPress, type KeyTarget } from "./playbackKeys";
import { seekBarKeyAction } from "./playerControls";

const input = (type?: string): KeyTarget => ({ tagName: "INPUT", type });

describe("isTextEntry", () => {
  it.each<[string, KeyTarget | null, boolean]>([
    ["a search field", input("search"), true],
    ["a plain input", input(), true],
    ["a number field", input("number"), true],
    ["a text area", { tagName: "TEXTAREA" }, true],
    ["a selection list", { tagName: "SELECT" }, true],
    ["editable content", { tagName: "DIV", isContentEditable: true }, true],
    ["lower-case tag name", { tagName: "textarea" }, true],
    ["a checkbox", input("checkbox"), false],
    ["a range input", input("RANGE"), false],
    ["a button", { tagName: "BUTTON" }, false],
    ["a focusable transcript line", { tagName: "DIV", isContentEditable: false }, false],
    ["the page body", { tagName: "BODY" }, false],
    ["no element", null, false],
  ])("%s: %s", (_name, target, entry) => {
    expect(isTextEntry(target)).toBe(entry);
  });
});

describe("operatesSpace", () => {
  it.each<[string, KeyTarget | null, boolean]>([
    ["a text field", input("text"), true],
    ["a button", { tagName: "BUTTON" }, true],
    ["a checkbox", input("checkbox"), true],
    ["a radio button", input("radio"), true],
    ["a switch", { tagName: "BUTTON", role: "switch" }, true],
    ["a radio of a toggle group", { tagName: "DIV", role: "radio" }, true],
    ["the seek bar", { tagName: "DIV", role: "slider" }, true],
    ["a menu item", { tagName: "DIV", role: "menuitem" }, true],
    ["a list option", { tagName: "DIV", role: "option" }, true],
    ["a tab", { tagName: "DIV", role: " Tab " }, true],
    ["a disclosure summary", { tagName: "SUMMARY" }, true],
    ["a focusable transcript line", { tagName: "DIV" }, false],
    ["a link", { tagName: "A" }, false],
    ["a region with a role Space does nothing in", { tagName: "DIV", role: "region" }, false],
    ["the page body", { tagName: "BODY" }, false],
    ["no element", null, false],
  ])("%s", (_name, target, operates) => {
    expect(operatesSpace(target)).toBe(operates);
  });
});

describe("spaceTogglesPlayback", () => {
  const space: KeyPress = { key: " " };
  it.each<[string, KeyPress, KeyTarget | null, boolean, boolean]>([
    ["Space on the page", space, { tagName: "BODY" }, false, true],
    ["Space on a focused line", space, { tagName: "DIV" }, false, true],
    ["Space with nothing focused", space, null, false, true],
    ["old Spacebar key name", { key: "Spacebar" }, null, false, true],
    ["Space in the line editor", space, { tagName: "TEXTAREA" }, false, false],
    ["Space in the title field", space, input("text"), false, false],
    ["Space in the search field", space, input("search"), false, false],
    ["Space in editable content", space, { tagName: "P", isContentEditable: true }, false, false],
    ["Space on the seek bar", space, { tagName: "DIV", role: "slider" }, false, false],
    ["Space on a button", space, { tagName: "BUTTON" }, false, false],
    ["Space on a switch", space, { tagName: "BUTTON", role: "switch" }, false, false],
    ["Space on the page while a dialog or menu is open", space, { tagName: "BODY" }, true, false],
    ["Space on a line while a dialog or menu is open", space, { tagName: "DIV" }, true, false],
    ["Control+Space", { key: " ", ctrlKey: true }, null, false, false],
    ["Alt+Space", { key: " ", altKey: true }, null, false, false],
    ["Meta+Space", { key: " ", metaKey: true }, null, false, false],
    ["Enter", { key: "Enter" }, null, false, false],
  ])("%s", (_name, press, target, overlayOpen, toggles) => {
    expect(spaceTogglesPlayback(press, target, overlayOpen)).toBe(toggles);
  });
});

describe("Space on the player's seek bar", () => {
  it("toggles playback once: by the bar, not again by the window", () => {
    const slider: KeyTarget = { tagName: "DIV", role: "slider" };
    let toggles = 0;
    if (seekBarKeyAction(" ", 10, 60)?.kind === "toggle") toggles++;
    if (spaceTogglesPlayback({ key: " " }, slider, false)) toggles++;
    expect(toggles).toBe(1);
  });
});
