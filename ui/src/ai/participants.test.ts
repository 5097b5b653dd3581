import { describe, expect, it } from "vitest";
import type { Segment } from "../projects/projectFormat";
import {
  applySuggestedNames,
  openingSegments,
  parseParticipants,
  participantsTranscriptText,
  suggestedSpeakerNames,
  type ParticipantSuggestion,
  type SpeakerSuggestion,
} from "./participants";

describe("parseParticipants: reading the answer", () => {
  const body = '{"participants":[{"speakerId":0,"role":"judge","label":"Juez Ferrer","confidence":"high"}]}';
  const judge: ParticipantSuggestion = { speakerId: 0, role: "judge", label: "Juez Ferrer", confidence: "high", quote: "" };
  it.each<[string, string, SpeakerSuggestion | undefined]>([
    ["plain JSON", body, { participants: [judge] }],
    ["a fence with JSON in capitals", "```JSON\n" + body + "\n```", { participants: [judge] }],
    ["prose around it", "These are the participants: " + body + " Let me know.", { participants: [judge] }],
    ["an empty list", '{"participants":[]}', { participants: [] }],
    ["participants not a list", '{"participants":{"0":"Judge"}}', undefined],
    ["no participants member", '{"speakers":[]}', undefined],
    ["broken JSON", '{"participants":[{"speakerId":0,', undefined],
    ["a bare list", "[]", undefined],
  ])("%s", (_name, answer, suggestion) => {
    expect(parseParticipants(answer)).toEqual(suggestion);
  });
});

describe("parseParticipants: entries", () => {
  const parse = (entry: unknown) => parseParticipants(JSON.stringify({ participants: [entry] }))!.participants;

  it.each<[string, unknown, ParticipantSuggestion[]]>([
    ["every member given",
      { speakerId: 1, role: "prosecutor", roleLabel: " Fiscal ", fullName: " Luis Paredes ", label: " Fiscal Paredes ", confidence: "high", quote: " Comparece " },
      [{ speakerId: 1, role: "prosecutor", roleLabel: "Fiscal", fullName: "Luis Paredes", label: "Fiscal Paredes", confidence: "high", quote: "Comparece" }]],
    ["a fractional speakerId", { speakerId: 1.5, label: "x" }, []],
    ["a negative speakerId", { speakerId: -1, label: "x" }, []],
    ["a speakerId as text", { speakerId: "2", label: "x" }, []],
    ["not an object", "Speaker 0 is the judge", []],
    ["low confidence", { speakerId: 0, label: "x", confidence: "low" }, []],
    ["a role with capitals and spaces", { speakerId: 0, role: "Judge ", label: "x" }, [{ speakerId: 0, role: "judge", label: "x", confidence: "medium", quote: "" }]],
    ["a role outside the list", { speakerId: 0, role: "bailiff", label: "x" }, [{ speakerId: 0, role: "other", label: "x", confidence: "medium", quote: "" }]],
    ["a role that is not text", { speakerId: 0, role: 3, label: "x" }, [{ speakerId: 0, role: "other", label: "x", confidence: "medium", quote: "" }]],
    ["an unknown confidence reads as medium", { speakerId: 0, label: "x", confidence: "HIGH" }, [{ speakerId: 0, role: "other", label: "x", confidence: "medium", quote: "" }]],
    ["no label: the full name", { speakerId: 0, fullName: "Ana Ruiz", roleLabel: "Testigo" },
      [{ speakerId: 0, role: "other", fullName: "Ana Ruiz", roleLabel: "Testigo", label: "Ana Ruiz", confidence: "medium", quote: "" }]],
    ["no label or name: the role label", { speakerId: 0, roleLabel: "Testigo", label: "  " },
      [{ speakerId: 0, role: "other", roleLabel: "Testigo", label: "Testigo", confidence: "medium", quote: "" }]],
    ["nothing to name it by", { speakerId: 2, fullName: "", quote: 5 }, [{ speakerId: 2, role: "other", label: "Speaker 3", confidence: "medium", quote: "" }]],
  ])("%s", (_name, entry, participants) => {
    expect(parse(entry)).toEqual(participants);
  });

  it("keeps the model's order, repeated speakers included", () => {
    const answer = JSON.stringify({ participants: [{ speakerId: 2, label: "b" }, { speakerId: 0, label: "a" }, { speakerId: 2, label: "c" }] });
    expect(parseParticipants(answer)!.participants.map((p) => `${p.speakerId}:${p.label}`)).toEqual(["2:b", "0:a", "2:c"]);
  });
});

const participant = (speakerId: number, label: string): ParticipantSuggestion => ({
  speakerId,
  role: "other",
  label,
  confidence: "high",
  quote: "",
});

describe("applying a suggestion", () => {
  it("gives its names by speaker, a later entry for the same speaker winning", () => {
    const suggestion = { participants: [participant(2, "First"), participant(0, "Juez"), participant(2, "Fiscal")] };
    expect(suggestedSpeakerNames(suggestion)).toEqual({ "0": "Juez", "2": "Fiscal" });
  });

  it.each<[string, Record<string, string> | undefined, Record<string, string>]>([
    ["keeps the names of other speakers", { "0": "Ana", "1": "Luis", "2": "Eva" }, { "0": "Juez", "1": "Luis", "2": "Fiscal" }],
    ["works without stored names", undefined, { "0": "Juez", "2": "Fiscal" }],
  ])("%s", (_name, stored, applied) => {
    const suggestion = { participants: [participant(0, "Juez"), participant(2, "Fiscal")] };
    expect(applySuggestedNames(stored, suggestion)).toEqual(applied);
  });
});

const at = (start: number, speaker?: number): Segment =>
  speaker === undefined ? { start, stop: start + 100, text: `t${start}` } : { start, stop: start + 100, text: `t${start}`, speaker };

describe("openingSegments", () => {
  it("is empty without segments", () => {
    expect(openingSegments([])).toEqual([]);
  });

  it("takes the segments starting up to ten minutes after the first one", () => {
    const segments = [at(500), at(30_000), at(60_500), at(60_501), at(40_000)];
    expect(openingSegments(segments).map((s) => s.start)).toEqual([500, 30_000, 60_500, 40_000]);
  });

  it("keeps at most 60", () => {
    const segments = Array.from({ length: 100 }, (_, i) => at(i * 100));
    expect(openingSegments(segments)).toEqual(segments.slice(0, 60));
  });

  it("falls back to the first 30 when none starts in time", () => {
    // Only a malformed first segment (a start that compares with nothing) leaves the window empty.
    const segments = [at(Number.NaN), ...Array.from({ length: 40 }, (_, i) => at(i))];
    expect(openingSegments(segments)).toEqual(segments.slice(0, 30));
  });
});

describe("participantsTranscriptText", () => {
  it("tags each segment with its start and stored speaker number, no speaker counting as 0", () => {
    const segments: Segment[] = [
      { start: 500, stop: 900, text: " Preside el Juez Ferrer. ", speaker: 1 },
      { start: 372_000, stop: 372_100, text: "Comparece el fiscal." },
    ];
    expect(participantsTranscriptText(segments, "Hablante")).toBe(
      "[00:00:05] [Hablante 1] Preside el Juez Ferrer.\n[01:02:00] [Hablante 0] Comparece el fiscal.",
    );
  });
});
