import { describe, expect, it } from "vitest";
import { filterPickerGroups, moveHighlight, pickerItemFlag, type PickerGroup, type PickerItem } from "./pickerSearch";

const languages: PickerGroup[] = [
  {
    items: [
      { code: "en-US", label: "English", keywords: ["english", "English", "en"] },
      { code: "es-ES", label: "español", keywords: ["spanish (ES)", "español", "es"] },
    ],
  },
];

describe("picker search", () => {
  it.each([
    ["", ["en-US", "es-ES"]],
    ["  ", ["en-US", "es-ES"]],
    ["ESP", ["es-ES"]],
    ["span", ["es-ES"]],
    ["glis", ["en-US"]],
    ["es-es", ["es-ES"]],
    ["en", ["en-US"]],
    ["es", ["es-ES"]],
    ["klingon", []],
  ])("%j keeps %j", (query, codes) => {
    expect(filterPickerGroups(languages, query).flatMap((g) => g.items.map((i) => i.code))).toEqual(codes);
  });

  it("drops groups that have no match", () => {
    const groups: PickerGroup[] = [{ label: "A", items: [{ code: "a", label: "Alpha" }] }, { label: "B", items: [{ code: "b", label: "Beta" }] }];
    expect(filterPickerGroups(groups, "bet").map((g) => g.label)).toEqual(["B"]);
  });
});

describe("highlight", () => {
  it.each([
    [-1, 1, 3, 0],
    [0, 1, 3, 1],
    [2, 1, 3, 2],
    [1, -1, 3, 0],
    [0, -1, 3, 0],
    [-1, -1, 3, 0],
    [0, 1, 0, -1],
  ] as const)("from %d by %d of %d items is %d", (from, step, count, expected) => {
    expect(moveHighlight(from, step, count)).toBe(expected);
  });
});

describe("picker item flag", () => {
  it.each<[PickerItem, string | undefined]>([
    [{ code: "fr", label: "Français" }, "🇫🇷"],
    [{ code: "x", label: "x", flagCode: "DE" }, "🇩🇪"],
    [{ code: "es-US", label: "Español", flagCode: "es-US", flagName: "Spanish" }, "🇪🇸"],
    [{ code: "es-US", label: "Español", flagCode: "es-US", flagName: "Latin American Spanish" }, undefined],
    [{ code: "fr", label: "Français", globe: true }, undefined],
    [{ code: "xx", label: "Nowhere" }, undefined],
  ])("%j shows %s", (item, flag) => {
    expect(pickerItemFlag(item)).toBe(flag);
  });
});
