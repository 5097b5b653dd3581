import { describe, expect, it } from "vitest";
import { navigate, navigationGroups, openAt, type Availability, type NavigationState } from "./navigation";

const everything: Availability = {
  sections: new Set(["general", "privacy", "transcription", "recording", "ai", "advanced"]),
  subPages: new Set(["auto-export", "ai-summary", "ai-dictation"]),
};
const foundation: Availability = {
  sections: new Set(["general", "privacy", "transcription", "advanced"]),
  subPages: new Set(),
};

describe("opening target", () => {
  it.each([
    ["ai-dictation", everything, { section: "ai", subPage: "ai-dictation" }],
    ["auto-export", everything, { section: "transcription", subPage: "auto-export" }],
    ["privacy", everything, { section: "privacy", subPage: null }],
    ["advanced", foundation, { section: "advanced", subPage: null }],
    [undefined, everything, { section: "general", subPage: null }],
    ["", everything, { section: "general", subPage: null }],
    ["settings", everything, { section: "general", subPage: null }],
    ["constructor", everything, { section: "general", subPage: null }],
    [42, everything, { section: "general", subPage: null }],
    // Targets whose screens are not in this build open general.
    ["recording", foundation, { section: "general", subPage: null }],
    ["auto-export", foundation, { section: "general", subPage: null }],
  ])("%j opens %j", (target, available, expected) => {
    expect(openAt(target, available)).toEqual({ ...expected, animate: false });
  });
});

describe("navigation", () => {
  const onAutoExport: NavigationState = { section: "transcription", subPage: "auto-export", animate: false };

  it("choosing a section closes the sub-page without animation", () => {
    expect(navigate(onAutoExport, { type: "choose-section", section: "transcription" }, everything)).toEqual({
      section: "transcription",
      subPage: null,
      animate: false,
    });
  });

  it("opening a sub-page selects its parent section and animates", () => {
    const general: NavigationState = { section: "general", subPage: null, animate: false };
    expect(navigate(general, { type: "open-sub-page", subPage: "ai-summary" }, everything)).toEqual({
      section: "ai",
      subPage: "ai-summary",
      animate: true,
    });
  });

  it("back returns to the section itself and animates", () => {
    expect(navigate(onAutoExport, { type: "close-sub-page" }, everything)).toEqual({
      section: "transcription",
      subPage: null,
      animate: true,
    });
  });

  it("ignores sections and sub-pages that are not available", () => {
    const general: NavigationState = { section: "general", subPage: null, animate: false };
    expect(navigate(general, { type: "choose-section", section: "ai" }, foundation)).toBe(general);
    expect(navigate(general, { type: "open-sub-page", subPage: "auto-export" }, foundation)).toBe(general);
    expect(navigate(general, { type: "close-sub-page" }, foundation)).toBe(general);
  });
});

describe("navigation groups", () => {
  it("keeps the order and the three groups", () => {
    expect(navigationGroups(everything)).toEqual([["general", "privacy"], ["transcription", "recording", "ai"], ["advanced"]]);
  });
  it("leaves out sections that are not available", () => {
    expect(navigationGroups(foundation)).toEqual([["general", "privacy"], ["transcription"], ["advanced"]]);
  });
});
