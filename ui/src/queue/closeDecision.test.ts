import { describe, expect, it } from "vitest";
import { closeDecision, hasUnsavedWork, type JobSaveState } from "./closeDecision";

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
  it.each<[boolean, boolean, string]>([
    [true, true, "hide"],
    [true, false, "hide"],
    [false, true, "ask"],
    [false, false, "exit"],
  ])("close to tray %s, busy %s → %s", (toTray, busy, decision) => {
    expect(closeDecision(toTray, busy)).toBe(decision);
  });
});
