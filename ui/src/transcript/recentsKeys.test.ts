import { describe, expect, it } from "vitest";
import { recentsKeyMove, tabStopRow, type RecentFocus } from "./recentsKeys";

describe("recentsKeyMove", () => {
  const open = (row: number): RecentFocus => ({ row, column: "open" });
  const actions = (row: number): RecentFocus => ({ row, column: "actions" });
  it.each<[string, string, RecentFocus, boolean, RecentFocus | null]>([
    ["down to the next row", "ArrowDown", open(2), false, open(3)],
    ["down stays on the last row", "ArrowDown", open(4), false, open(4)],
    ["up to the previous row, keeping the column", "ArrowUp", actions(2), false, actions(1)],
    ["up stays on the first row", "ArrowUp", open(0), false, open(0)],
    ["Home to the first row", "Home", actions(3), false, actions(0)],
    ["End to the last row", "End", open(1), false, open(4)],
    ["right to the actions button", "ArrowRight", open(2), false, actions(2)],
    ["left back to the open button", "ArrowLeft", actions(2), false, open(2)],
    ["right-to-left: left to the actions button", "ArrowLeft", open(2), true, actions(2)],
    ["right-to-left: right back to the open button", "ArrowRight", actions(2), true, open(2)],
    ["Tab is not the list's", "Tab", open(2), false, null],
    ["Enter is not the list's", "Enter", open(2), false, null],
  ])("%s", (_name, key, at, rtl, moved) => {
    expect(recentsKeyMove(key, at, 5, rtl)).toEqual(moved);
  });

  it("moves nowhere in an empty list", () => {
    expect(recentsKeyMove("ArrowDown", open(0), 0, false)).toBeNull();
  });
});

describe("tabStopRow", () => {
  it.each<[string, number | null, number, number, number]>([
    ["the row last focused", 3, 1, 5, 3],
    ["the active row when none was focused", null, 1, 5, 1],
    ["the active row when the focused row is gone", 7, 2, 5, 2],
    ["the first row otherwise", null, -1, 5, 0],
  ])("%s", (_name, lastFocused, activeRow, count, row) => {
    expect(tabStopRow(lastFocused, activeRow, count)).toBe(row);
  });
});
