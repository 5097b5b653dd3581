import { describe, expect, it } from "vitest";
import { closeDecision, hasUnsavedWork, type CloseDecision, type JobSaveState } from "./closeDecision";

describe("hasUnsavedWork", () => {
  it.each<[string, boolean, JobSaveState[], boolean]>([
    ["an empty queue", false, [], false],
    ["a running queue", true, [{ status: "queued" }], true],
    ["a finished job never saved", false, [{ status: "done" }], true],
    ["a finished job saved as a project", false, [{ status: "done", savedPath: "/p/a" }], false],
    ["a finished job opened from a project", false, [{ status: "done", hydrated: true }], false],
    ["failed and cancelled jobs", false, [{ status: "error" }, { status: "cancelled" }], false],
    ["one unsaved among saved", false, [{ status: "done", savedPath: "/p/a" }, { status: "done", savedPath: "" }], true],
  ])("%s", (_name, running, jobs, busy) => {
    expect(hasUnsavedWork(running, jobs)).toBe(busy);
  });
});

describe("closeDecision", () => {
  const hide: CloseDecision = { kind: "hide" };
  const exit: CloseDecision = { kind: "exit" };
  const ask = (question: "confirmExit" | "confirmExitRecording" | "confirmExitRecordingUnsaved"): CloseDecision => ({ kind: "ask", question });
  // What runs when the close comes: a run or an unsaved transcript (work lost), a recording, both,
  // or nothing that would be lost (project writes on their way are saved before the exit).
  const work = {
    nothing: { losesWork: false, recording: false },
    "a run or an unsaved transcript": { losesWork: true, recording: false },
    "a recording": { losesWork: false, recording: true },
    "a recording and an unsaved transcript": { losesWork: true, recording: true },
  };
  type Work = keyof typeof work;

  it.each<{ by: "close" | "Quit"; tray: boolean; running: Work; decision: CloseDecision }>([
    { by: "close", tray: true, running: "nothing", decision: hide },
    { by: "close", tray: true, running: "a run or an unsaved transcript", decision: hide },
    { by: "close", tray: true, running: "a recording", decision: hide },
    { by: "close", tray: false, running: "nothing", decision: exit },
    { by: "close", tray: false, running: "a run or an unsaved transcript", decision: ask("confirmExit") },
    { by: "close", tray: false, running: "a recording", decision: ask("confirmExitRecording") },
    { by: "close", tray: false, running: "a recording and an unsaved transcript", decision: ask("confirmExitRecordingUnsaved") },
    { by: "Quit", tray: true, running: "nothing", decision: exit },
    { by: "Quit", tray: true, running: "a run or an unsaved transcript", decision: exit },
    { by: "Quit", tray: false, running: "a recording", decision: exit },
    { by: "Quit", tray: true, running: "a recording and an unsaved transcript", decision: exit },
  ])("$by, tray $tray, with $running → $decision.kind $decision.question", ({ by, tray, running, decision }) => {
    expect(closeDecision({ quit: by === "Quit", closeToTray: tray, ...work[running] })).toEqual(decision);
  });
});
