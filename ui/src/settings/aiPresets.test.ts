import { describe, expect, it } from "vitest";
import { presetNameKey, presetPrompt, promptPresets } from "./aiPresets";

const HEAD = "Output only the requested content. No introductions, explanations, or commentary.\n\n";

describe("prompt presets", () => {
  it("are offered in a fixed order, summaries first", () => {
    expect(promptPresets.map((preset) => `${preset.task}:${preset.id}`)).toEqual([
      "summary:summary",
      "summary:meeting-notes",
      "summary:tldr",
      "summary:translate",
      "summary:article",
      "dictation:punctuation",
      "dictation:formal",
      "dictation:casual",
    ]);
  });

  it.each(promptPresets.map((preset) => [preset.id, preset] as const))("%s: common first line, placeholder in quotes at the end", (_id, preset) => {
    const placeholder = preset.task === "summary" ? "{transcript}" : "{text}";
    expect(preset.prompt.startsWith(HEAD)).toBe(true);
    expect(preset.prompt.endsWith(`\n\n"""\n${placeholder}\n"""`)).toBe(true);
  });

  it.each([
    ["summary", "presetSummary"],
    ["meeting-notes", "presetMeetingNotes"],
    ["casual", "presetCasual"],
    ["custom", "presetCustom"],
    ["anything-else", "presetCustom"],
    ["toString", "presetCustom"],
  ])("names %s with %s", (id, key) => {
    expect(presetNameKey(id)).toBe(key);
  });

  it.each(["custom", "unknown", ""])("has no prompt for %j", (id) => {
    expect(presetPrompt(id)).toBe("");
  });
});
