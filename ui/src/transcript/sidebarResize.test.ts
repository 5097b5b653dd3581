import { describe, expect, it } from "vitest";
import { readSidebarWidth, writeSidebarWidth } from "./sidebarState";
import { beginResize, endResize, moveResize, resetSidebarWidth, startsResize, type ResizeDrag } from "./sidebarResize";

function memory() {
  const items = new Map<string, string>();
  return { getItem: (k: string) => items.get(k) ?? null, setItem: (k: string, v: string) => void items.set(k, v) };
}

/** Drags from x 300 with the width 288 through the given pointer positions. */
function drag(xs: number[]): { shown: number[]; stored: number | null; collapsed: boolean } {
  let current: ResizeDrag = beginResize(300, 288);
  const shown: number[] = [];
  for (const x of xs) {
    const move = moveResize(current, x);
    if (move.kind === "collapse") return { shown, stored: null, collapsed: true };
    current = move.drag;
    shown.push(move.width);
  }
  return { shown, stored: endResize(current), collapsed: false };
}

describe("resizing the sidebar", () => {
  it.each<[string, number[], ReturnType<typeof drag>]>([
    ["wider", [320, 350], { shown: [308, 338], stored: 338, collapsed: false }],
    ["narrower", [290, 270], { shown: [278, 258], stored: 258, collapsed: false }],
    ["past the maximum", [500], { shown: [380], stored: 380, collapsed: false }],
    ["past the minimum, not near the edge", [100], { shown: [248], stored: 248, collapsed: false }],
    ["back and forth keeps following the pointer", [600, 310], { shown: [380, 298], stored: 298, collapsed: false }],
    ["fractional positions", [300.5], { shown: [288.5], stored: 288.5, collapsed: false }],
    ["to x 56 still resizes", [56], { shown: [248], stored: 248, collapsed: false }],
    ["to x 40 collapses and stores nothing", [200, 40], { shown: [248], stored: null, collapsed: true }],
    ["a press without a move stores the width it had", [], { shown: [], stored: 288, collapsed: false }],
  ])("%s", (_name, xs, result) => {
    expect(drag(xs)).toEqual(result);
  });

  it("keeps the width from before a collapsing drag for the next expansion", () => {
    const storage = memory();
    writeSidebarWidth(320, storage);
    expect(drag([40]).stored).toBeNull();
    expect(readSidebarWidth(storage)).toBe(320);
  });

  it("stores widths that read back as they were", () => {
    const storage = memory();
    for (const width of [250.5, 380, resetSidebarWidth()]) {
      writeSidebarWidth(width, storage);
      expect(readSidebarWidth(storage)).toBe(width);
    }
  });

  it.each<[number, boolean]>([
    [0, true],
    [1, false],
    [2, false],
  ])("button %i starts a drag: %s", (button, starts) => {
    expect(startsResize(button)).toBe(starts);
  });
});
