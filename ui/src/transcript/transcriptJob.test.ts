import { describe, expect, it } from "vitest";
import {
  emptyLinesText,
  isEditable,
  isTitleEditable,
  lineSeekSeconds,
  lineTime,
  titleCommit,
  transcriptCards,
  type JobStatus,
  type TitleCommit,
  type TranscriptCard,
  type ViewedJob,
} from "./transcriptJob";

const job = (status: JobStatus, extra: Partial<ViewedJob> = {}): ViewedJob => ({
  name: "Hearing",
  path: "/p/audio.wav",
  status,
  segments: [{ start: 0, stop: 100, text: "Good morning." }],
  ...extra,
});
const savedRecording = (status: JobStatus) =>
  job(status, { hydrated: true, savedPath: "/p/transcript.zuvo.json", segments: [] });

describe("isEditable and isTitleEditable", () => {
  it.each<[JobStatus, boolean | undefined, boolean, boolean]>([
    ["done", undefined, true, true],
    ["running", undefined, false, false],
    ["running", true, false, false],
    ["queued", undefined, false, false],
    ["queued", true, true, false],
    ["error", undefined, false, true],
    ["error", true, true, true],
    ["cancelled", true, true, true],
    ["cancelled", false, false, true],
  ])("%s, opened from a project %s", (status, hydrated, lines, title) => {
    expect(isEditable({ status, hydrated })).toBe(lines);
    expect(isTitleEditable({ status })).toBe(title);
  });
});

describe("transcriptCards", () => {
  it.each<[string, ViewedJob, string, TranscriptCard[]]>([
    ["a finished job", job("done"), "", []],
    ["a failed job", job("error"), "", ["error"]],
    ["a queued job", job("queued", { segments: [] }), "", ["processing"]],
    ["a running job", job("running"), "", ["processing"]],
    ["while searching", job("error"), "x", []],
    ["a saved recording", savedRecording("done"), "", ["recordingReady"]],
    ["a saved recording whose transcription failed", savedRecording("error"), "", ["error", "recordingReady"]],
    ["a saved recording cancelled", savedRecording("cancelled"), "", ["recordingReady"]],
    ["a saved recording being transcribed", savedRecording("running"), "", ["processing"]],
    ["a saved recording without media", { ...savedRecording("done"), path: "" }, "", []],
    ["an unsaved job without lines", job("done", { hydrated: true, segments: [] }), "", []],
    ["a saved recording, searching", savedRecording("done"), "a", []],
  ])("%s", (_name, viewed, query, cards) => {
    expect(transcriptCards(viewed, query)).toEqual(cards);
  });

  it.each<[string, number, string | null]>([
    ["court", 0, "No matching lines."],
    ["court", 3, null],
    ["", 0, null],
  ])("empty text for %j with %i rows", (query, rows, text) => {
    expect(emptyLinesText(query, rows, "en-US")).toBe(text);
  });
});

describe("line times", () => {
  it.each<[number, string, number]>([
    [0, "00:00", 0],
    [45, "00:00", 0.45],
    [199, "00:01", 1.99],
    [6000, "01:00", 60],
    [359_999, "59:59", 3599.99],
    [360_000, "01:00:00", 3600],
    [373_245, "01:02:12", 3732.45],
    [36_000_000, "100:00:00", 360_000],
    [-50, "00:00", 0],
    [Number.NaN, "00:00", 0],
  ])("start %s shows %s and seeks to %s s", (start, time, seconds) => {
    expect(lineTime({ start })).toBe(time);
    expect(lineSeekSeconds({ start })).toBe(seconds);
  });
});

describe("titleCommit", () => {
  it.each<[string, string, boolean, TitleCommit]>([
    ["Appeal hearing", "Hearing", false, { kind: "rename", name: "Appeal hearing" }],
    ["  Appeal hearing ", "Hearing", false, { kind: "rename", name: "  Appeal hearing " }],
    ["  Hearing  ", "Hearing", false, { kind: "unchanged", name: "Hearing" }],
    ["Hearing", "Hearing", false, { kind: "unchanged", name: "Hearing" }],
    ["   ", "Hearing", false, { kind: "restore", name: "Hearing" }],
    ["", "Hearing", false, { kind: "restore", name: "Hearing" }],
    ["Appeal hearing", "Hearing", true, { kind: "restore", name: "Hearing" }],
    ["hearing", "Hearing", false, { kind: "rename", name: "hearing" }],
  ])("%j after %j (Escape %s)", (typed, before, escaped, commit) => {
    expect(titleCommit(typed, before, escaped)).toEqual(commit);
  });
});
