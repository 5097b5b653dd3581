import { describe, expect, it } from "vitest";
import type { Segment } from "../projects/projectFormat";
import { appLanguageName, fillPrompt, speakerList, summaryTranscriptText, type PromptValues } from "./prompt";

describe("fillPrompt", () => {
  const cases: Array<[string, string, PromptValues, string]> = [
    ["all placeholders", "{language}|{speakers}|{transcript}", { transcript: "T", language: "English", speakers: "Ana, Luis" }, "English|Ana, Luis|T"],
    ["every occurrence", "{transcript}/{transcript}", { transcript: "T" }, "T/T"],
    ["legacy %s takes the transcript", "Summarise: %s", { transcript: "T", text: "D" }, "Summarise: T"],
    ["legacy %s takes the text without a transcript", "Fix: %s", { text: "D" }, "Fix: D"],
    ["{text} in a summary takes the transcript", "<{text}>", { transcript: "T" }, "<T>"],
    ["{transcript} without a transcript takes the text", "<{transcript}>", { text: "D" }, "<D>"],
    ["missing values become empty", "{transcript}{text}{language}{speakers}%s", {}, ""],
    ["an empty transcript is a given value", "[{transcript}] [{text}]", { transcript: "", text: "D" }, "[] [D]"],
    ["values are inserted literally", "{transcript}", { transcript: "$& $1 $$" }, "$& $1 $$"],
    ["a later token inside a value is replaced", "{transcript}", { transcript: "in {language}", language: "Spanish" }, "in Spanish"],
    ["an earlier token inside a value stays", "{language}", { transcript: "T", language: "{transcript}" }, "{transcript}"],
    ["unknown braces stay", "{other} {transcript}", { transcript: "T" }, "{other} T"],
  ];
  it.each(cases)("%s", (_name, template, values, filled) => {
    expect(fillPrompt(template, values)).toBe(filled);
  });
});

describe("appLanguageName", () => {
  it.each([
    ["en-US", /English/],
    ["es-ES", /Spanish/],
  ])("names %s in English", (locale, name) => {
    expect(appLanguageName(locale)).toMatch(name);
  });

  it.each(["not a locale!", "x"])("falls back to English for %j", (locale) => {
    expect(appLanguageName(locale)).toBe("English");
  });
});

describe("speakerList", () => {
  it.each<[string, Record<string, string> | undefined, string]>([
    ["no names", undefined, ""],
    ["empty record", {}, ""],
    ["ascending speaker number, not key order", { "10": "Clerk", "2": "Judge", "0": "Ana" }, "Ana, Judge, Clerk"],
    ["blank names are not names", { "0": "  ", "1": " Luis " }, "Luis"],
  ])("%s", (_name, names, list) => {
    expect(speakerList(names)).toBe(list);
  });
});

describe("summaryTranscriptText", () => {
  const segments: Segment[] = [
    { start: 0, stop: 100, text: "  Good morning. ", speaker: 0 },
    { start: 100, stop: 200, text: "Present.", speaker: 1 },
    { start: 200, stop: 300, text: " Noise " },
  ];

  it("writes one line per segment with the speaker's name and no times", () => {
    expect(summaryTranscriptText(segments, "Speaker", { "1": " Judge Ferrer " })).toBe(
      "[Speaker 1] Good morning.\n[Judge Ferrer] Present.\nNoise\n",
    );
  });

  it("labels unnamed speakers with the given word", () => {
    expect(summaryTranscriptText(segments.slice(0, 2), "Hablante")).toBe("[Hablante 1] Good morning.\n[Hablante 2] Present.\n");
  });

  it("is empty without segments", () => {
    expect(summaryTranscriptText([], "Speaker")).toBe("");
  });
});
