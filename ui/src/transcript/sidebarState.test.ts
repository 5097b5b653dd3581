import { describe, expect, it } from "vitest";
import {
  readSidebarExpanded,
  readSidebarWidth,
  shouldAutoCollapse,
  SIDEBAR_COLLAPSED_KEY,
  SIDEBAR_WIDTH_KEY,
  writeSidebarExpanded,
} from "./sidebarState";

function memory(initial: Record<string, string> = {}) {
  const items = new Map(Object.entries(initial));
  return { getItem: (k: string) => items.get(k) ?? null, setItem: (k: string, v: string) => void items.set(k, v), items };
}
const broken = {
  getItem: (): string | null => {
    throw new Error("denied");
  },
  setItem: () => {
    throw new Error("denied");
  },
};

describe("sidebar flag in web storage", () => {
  it.each<[string, Record<string, string>, boolean]>([
    ["nothing stored", {}, true],
    ["collapsed", { [SIDEBAR_COLLAPSED_KEY]: "collapsed" }, false],
    ["expanded", { [SIDEBAR_COLLAPSED_KEY]: "expanded" }, true],
    ["anything else", { [SIDEBAR_COLLAPSED_KEY]: "1" }, true],
  ])("reads %s", (_name, stored, expanded) => {
    expect(readSidebarExpanded(memory(stored))).toBe(expanded);
  });

  it("counts unreadable storage as expanded and ignores a failed write", () => {
    expect(readSidebarExpanded(broken)).toBe(true);
    expect(readSidebarExpanded(null)).toBe(true);
    expect(() => writeSidebarExpanded(false, broken)).not.toThrow();
  });

  it("writes the words expanded and collapsed", () => {
    const storage = memory();
    writeSidebarExpanded(false, storage);
    expect(storage.items.get(SIDEBAR_COLLAPSED_KEY)).toBe("collapsed");
    writeSidebarExpanded(true, storage);
    expect(storage.items.get(SIDEBAR_COLLAPSED_KEY)).toBe("expanded");
  });
});

describe("shouldAutoCollapse", () => {
  it.each<[number, number, boolean, boolean]>([
    [1, 2, true, true],
    [0, 3, true, true],
    [2, 3, true, false],
    [1, 2, false, false],
    [2, 1, true, false],
    [1, 1, true, false],
  ])("%i → %i jobs, expanded %s: %s", (before, after, expanded, collapse) => {
    expect(shouldAutoCollapse(before, after, expanded)).toBe(collapse);
  });
});

describe("readSidebarWidth", () => {
  it.each<[string | undefined, number]>([
    [undefined, 288],
    ["300", 300],
    ["300.5", 300.5],
    ["100", 248],
    ["9000", 380],
    ["0", 288],
    ["-20", 288],
    ["wide", 288],
    ["", 288],
    ["Infinity", 288],
  ])("%j → %i", (stored, width) => {
    expect(readSidebarWidth(memory(stored === undefined ? {} : { [SIDEBAR_WIDTH_KEY]: stored }))).toBe(width);
  });

  it("falls back when storage can't be read", () => {
    expect(readSidebarWidth(broken)).toBe(288);
  });
});
