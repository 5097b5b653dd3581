import { describe, expect, it } from "vitest";
import type { Segment } from "../export/types";
import {
  chooseSpeaker,
  limitSpeakerName,
  nameSavedOnClose,
  newSpeakerNumber,
  speakerChipKind,
  speakerLabel,
  speakerNameField,
  speakerNamePlaceholder,
  transcriptSpeakers,
  type SpeakerChipKind,
} from "./speakerChips";

const line = (speaker?: number | null): Segment => ({ start: 0, stop: 10, text: "x", ...(speaker !== undefined ? { speaker } : {}) } as Segment);

describe("speakers of a transcript", () => {
  it.each<[Array<number | null | undefined>, number[], number]>([
    [[], [], 0],
    [[undefined, undefined], [], 0],
    [[3, 0, 3, undefined, 0], [0, 3], 4],
    [[1], [1], 2],
    [[null, 2], [2], 3],
  ])("%j → %j, a new speaker is %i", (numbers, speakers, next) => {
    const found = transcriptSpeakers(numbers.map(line));
    expect(found).toEqual(speakers);
    expect(newSpeakerNumber(found)).toBe(next);
  });

  it("labels speaker 4 of the new-speaker case 'Speaker 5'", () => {
    expect(speakerLabel(newSpeakerNumber([0, 3]), undefined, "en-US")).toBe("Speaker 5");
  });
});

describe("labels and the rename field", () => {
  const names = { "0": "Judge Ruiz", "1": "   " };
  it.each<[number, string, string, string]>([
    [0, "Judge Ruiz", "Judge Ruiz", "Speaker 1"],
    [1, "Speaker 2", "", "Speaker 2"],
    [2, "Speaker 3", "", "Speaker 3"],
  ])("speaker %i reads %j, field %j, placeholder %j", (speaker, label, field, placeholder) => {
    expect(speakerLabel(speaker, names, "en-US")).toBe(label);
    expect(speakerNameField(speaker, names)).toBe(field);
    expect(speakerNamePlaceholder(speaker, "en-US")).toBe(placeholder);
  });

  it("follows the interface language", () => {
    expect(speakerLabel(0, undefined, "es-ES")).toBe("Hablante 1");
  });

  it.each<[string, string]>([
    ["Judge Ruiz", "Judge Ruiz"],
    ["x".repeat(64), "x".repeat(64)],
    ["y".repeat(80), "y".repeat(64)],
    ["é".repeat(63) + "😀😀", "é".repeat(63) + "😀"],
  ])("cuts %j to 64 characters", (typed, kept) => {
    expect(limitSpeakerName(typed)).toBe(kept);
  });
});

describe("speakerChipKind", () => {
  it.each<[string, Segment, boolean, number, SpeakerChipKind]>([
    ["no speaker, no speakers in the transcript", line(), true, 0, "none"],
    ["no speaker, one speaker, editable", line(), true, 1, "assign"],
    ["no speaker, not editable", line(), false, 2, "none"],
    ["a stored null speaker counts as none", line(null), true, 1, "assign"],
    ["speaker, not editable", line(0), false, 1, "label"],
    ["speaker, editable", line(0), true, 1, "rename"],
  ])("%s", (_name, segment, editable, count, kind) => {
    expect(speakerChipKind(segment, editable, count)).toBe(kind);
  });
});

describe("choosing in the pop-over", () => {
  it.each<[string, number | undefined, string, number | "new", number[], ReturnType<typeof chooseSpeaker>]>([
    ["another speaker", 0, "Judge", 1, [0, 1], { saveName: { speaker: 0, name: "Judge" }, assign: 1 }],
    ["the same speaker", 1, "", 1, [0, 1], { saveName: { speaker: 1, name: "" }, assign: null }],
    ["a new speaker", 0, "", "new", [0, 3], { saveName: { speaker: 0, name: "" }, assign: 4 }],
    ["a first speaker for a line without one", undefined, "", "new", [], { saveName: null, assign: 0 }],
    ["an existing speaker for a line without one", undefined, "", 2, [2], { saveName: null, assign: 2 }],
  ])("%s", (_name, current, typed, choice, speakers, effect) => {
    expect(chooseSpeaker(current, typed, choice, speakers)).toEqual(effect);
  });

  it.each<[number | undefined, string, boolean, ReturnType<typeof nameSavedOnClose>]>([
    [0, "Counsel", false, { speaker: 0, name: "Counsel" }],
    [0, "Counsel", true, null],
    [0, "   ", false, { speaker: 0, name: "   " }],
    [undefined, "", false, null],
  ])("closing for speaker %s with %j (Escape %s)", (current, typed, escaped, saved) => {
    expect(nameSavedOnClose(current, typed, escaped)).toEqual(saved);
  });
});
