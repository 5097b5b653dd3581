import { describe, expect, it } from "vitest";
import type { TranscriptionJob } from "../queue/queueState";
import { exportOutcomeText, queueHeading, rowProgressWidth, rowStatus } from "./queueList";

const job = (patch: Partial<TranscriptionJob>): TranscriptionJob => ({
  id: "job-1",
  projectKey: "job-1",
  name: "File-a",
  path: "/a.wav",
  source: "file",
  status: "queued",
  progress: 0,
  segments: [],
  ...patch,
});

describe("queue list heading", () => {
  it.each([
    [5, { done: 2, total: 5 }, "Files · 2 of 5"],
    [3, null, "Files · 3"],
  ])("%i jobs with batch %j reads %s", (count, batch, expected) => {
    expect(queueHeading(count, batch, "en-US")).toBe(expected);
  });

  it("speaks Spanish", () => {
    expect(queueHeading(5, { done: 2, total: 5 }, "es-ES")).toBe("Archivos · 2 de 5");
  });
});

describe("a row's status line", () => {
  it.each<[string, Partial<TranscriptionJob>, string, "normal" | "error"]>([
    ["running, uploading", { status: "running", stage: "reading_audio" }, "Uploading audio…", "normal"],
    ["running, transcribing", { status: "running", stage: "transcribing", progress: 40.4 }, "Transcribing 40%", "normal"],
    ["running, finishing", { status: "running", stage: "finishing", progress: 100 }, "Saving…", "normal"],
    ["queued without a stage", { status: "queued" }, "Queued", "normal"],
    ["queued with a stage", { status: "queued", stage: "transcribing", progress: 12 }, "Transcribing 12%", "normal"],
    ["cancelled", { status: "cancelled" }, "Cancel", "normal"],
    ["done with its time", { status: "done", seconds: 42 }, "Transcribed successfully in 42 seconds.", "normal"],
    ["done without a time", { status: "done" }, "Transcribed", "normal"],
    ["offline", { status: "error", errorCode: "cloud_network", error: "x" }, "No connection to the transcription service", "error"],
    ["missing file", { status: "error", errorCode: "invalid_request", error: "Audio file not found: /a" }, "We couldn't find the audio file", "error"],
    ["exported", { status: "done", seconds: 3, exported: { status: "exported", formats: ["normal", "vtt"] } }, "exported .txt .vtt", "normal"],
  ])("%s", (_name, patch, text, tone) => {
    expect(rowStatus(job(patch), "en-US")).toEqual({ text, tone });
  });
});

describe("the automatic export's outcome", () => {
  it.each<[Parameters<typeof exportOutcomeText>[0], string]>([
    [{ status: "exported", formats: ["docx"], detail: "replaced" }, "exported .docx · replaced"],
    [{ status: "skipped", detail: "already had a.txt" }, "already had a.txt, skipped"],
    [{ status: "fallback", detail: "the recording's folder is read-only" }, "exported to the projects folder, the recording's folder is read-only"],
    [{ status: "failed", detail: "disk full" }, "export failed: disk full"],
  ])("%j reads %s", (result, text) => {
    expect(exportOutcomeText(result, "en-US")).toBe(text);
  });
});

describe("the running row's progress bar", () => {
  it.each<[TranscriptionJob["stage"], number, number]>([
    ["reading_audio", 20, 2],
    [undefined, 0, 2],
    ["transcribing", 0.5, 2],
    ["transcribing", 40, 40],
    ["finishing", 100, 100],
  ])("stage %s at %f%% is %f%% wide", (stage, progress, width) => {
    expect(rowProgressWidth({ stage, progress })).toBe(width);
  });
});
