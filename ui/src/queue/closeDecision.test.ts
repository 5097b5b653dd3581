import { describe, expect, it } from "vitest";
import { closeDecision, decisionAfterWork, hasUnsavedWork, type CloseDecision, type JobSaveState } from "./closeDecision";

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
  type Question = "confirmExit" | "confirmExitRecording" | "confirmExitRecordingUnsaved" | "confirmExitUnwritten";
  const hide: CloseDecision = { kind: "hide" };
  const exit: CloseDecision = { kind: "exit" };
  const ask = (question: Question): CloseDecision => ({ kind: "ask", question, showWindow: false });
  // The tray's Quit may come while the window is hidden: it asks in the window brought forward.
  const askInWindow = (question: Question): CloseDecision => ({ kind: "ask", question, showWindow: true });
  // What runs when the close comes: a run or an unsaved transcript (work lost), a recording, both,
  // changes the disk refused, or nothing that would be lost (project writes on their way are saved
  // before the exit).
  const work = {
    nothing: { losesWork: false, recording: false, unwritten: false },
    "a run or an unsaved transcript": { losesWork: true, recording: false, unwritten: false },
    "a recording": { losesWork: false, recording: true, unwritten: false },
    "a recording and an unsaved transcript": { losesWork: true, recording: true, unwritten: false },
    "changes the disk refused": { losesWork: false, recording: false, unwritten: true },
    "refused changes and a run": { losesWork: true, recording: false, unwritten: true },
    "refused changes and a recording": { losesWork: false, recording: true, unwritten: true },
  };
  type Work = keyof typeof work;

  it.each<{ by: "close" | "Quit"; tray: boolean; running: Work; decision: CloseDecision }>([
    { by: "close", tray: true, running: "nothing", decision: hide },
    { by: "close", tray: true, running: "a run or an unsaved transcript", decision: hide },
    { by: "close", tray: true, running: "a recording", decision: hide },
    { by: "close", tray: true, running: "changes the disk refused", decision: hide },
    { by: "close", tray: false, running: "nothing", decision: exit },
    { by: "close", tray: false, running: "a run or an unsaved transcript", decision: ask("confirmExit") },
    { by: "close", tray: false, running: "a recording", decision: ask("confirmExitRecording") },
    { by: "close", tray: false, running: "a recording and an unsaved transcript", decision: ask("confirmExitRecordingUnsaved") },
    { by: "close", tray: false, running: "changes the disk refused", decision: ask("confirmExitUnwritten") },
    { by: "close", tray: false, running: "refused changes and a run", decision: ask("confirmExit") },
    { by: "close", tray: false, running: "refused changes and a recording", decision: ask("confirmExitRecordingUnsaved") },
    { by: "Quit", tray: true, running: "nothing", decision: exit },
    { by: "Quit", tray: true, running: "a run or an unsaved transcript", decision: exit },
    { by: "Quit", tray: false, running: "a recording", decision: exit },
    { by: "Quit", tray: true, running: "a recording and an unsaved transcript", decision: exit },
    { by: "Quit", tray: true, running: "changes the disk refused", decision: askInWindow("confirmExitUnwritten") },
    { by: "Quit", tray: false, running: "refused changes and a run", decision: askInWindow("confirmExitUnwritten") },
    { by: "Quit", tray: true, running: "refused changes and a recording", decision: askInWindow("confirmExitRecordingUnsaved") },
  ])("$by, tray $tray, with $running → $decision.kind $decision.question", ({ by, tray, running, decision }) => {
    expect(closeDecision({ quit: by === "Quit", closeToTray: tray, ...work[running] })).toEqual(decision);
  });

  // A write on its way when the close came may fail while the exit waits for it.
  it.each<{ by: "close" | "Quit"; running: Work; refusedMeanwhile: boolean; then: CloseDecision }>([
    { by: "close", running: "nothing", refusedMeanwhile: false, then: exit },
    { by: "close", running: "nothing", refusedMeanwhile: true, then: ask("confirmExitUnwritten") },
    { by: "Quit", running: "a run or an unsaved transcript", refusedMeanwhile: true, then: askInWindow("confirmExitUnwritten") },
    { by: "close", running: "a recording", refusedMeanwhile: true, then: ask("confirmExitUnwritten") },
    // The answer given already agreed to lose unsaved changes.
    { by: "close", running: "a run or an unsaved transcript", refusedMeanwhile: true, then: exit },
    { by: "close", running: "changes the disk refused", refusedMeanwhile: true, then: exit },
    { by: "Quit", running: "refused changes and a recording", refusedMeanwhile: true, then: exit },
  ])("$by with $running, changes refused while exiting: $refusedMeanwhile → $then.kind $then.question", ({ by, running, refusedMeanwhile, then }) => {
    const situation = { quit: by === "Quit", closeToTray: false, ...work[running] };
    expect(decisionAfterWork(closeDecision(situation), situation, refusedMeanwhile)).toEqual(then);
  });
});
