import { describe, expect, it } from "vitest";
import { decideAutoSummaries, initialAutoSummaryState, type AutoSummaryJob, type AutoSummaryState } from "./autoSummary";

const job = (id: string, status: AutoSummaryJob["status"], extra: Partial<AutoSummaryJob> = {}): AutoSummaryJob => ({
  id,
  status,
  segments: [{ start: 0, stop: 100, text: "hello" }],
  ...extra,
});

const on = { enabled: true, autoOnFinish: true };
const off = { enabled: true, autoOnFinish: false };
type Settings = typeof on;

/** Feeds successive job lists through the decision and gives what each list started. */
function run(steps: Array<[AutoSummaryJob[], Settings]>): string[][] {
  let state: AutoSummaryState = initialAutoSummaryState;
  return steps.map(([jobs, settings]) => {
    const decision = decideAutoSummaries(state, jobs, settings);
    state = decision.state;
    return decision.summarise;
  });
}

describe("automatic summary of finished transcriptions", () => {
  it.each<[string, Array<[AutoSummaryJob[], Settings]>, string[][]]>([
    ["a job that finishes is summarised", [[[job("a", "running")], on], [[job("a", "done")], on]], [[], ["a"]]],
    ["from queued straight to done", [[[job("a", "queued")], on], [[job("a", "done")], on]], [[], ["a"]]],
    ["a job first seen done is not (opened from disk)", [[[job("a", "done")], on], [[job("a", "done")], on]], [[], []]],
    ["a hydrated job transcribed again is not",
      [[[job("a", "running", { hydrated: true })], on], [[job("a", "done", { hydrated: true })], on]], [[], []]],
    ["a job with a summary is not", [[[job("a", "running")], on], [[job("a", "done", { summary: "S" })], on]], [[], []]],
    ["a job without segments is not", [[[job("a", "running")], on], [[job("a", "done", { segments: [] })], on]], [[], []]],
    ["a failed job is not", [[[job("a", "running")], on], [[job("a", "error")], on]], [[], []]],
    ["only while the task and automatic summaries are on",
      [[[job("a", "running"), job("b", "running")], { enabled: false, autoOnFinish: true }], [[job("a", "done"), job("b", "done")], { enabled: false, autoOnFinish: true }]],
      [[], []]],
    ["finishing while off is not caught up when switched on",
      [[[job("a", "running")], off], [[job("a", "done")], off], [[job("a", "done")], on]], [[], [], []]],
    ["a job is summarised automatically once, even when it finishes again",
      [[[job("a", "running")], on], [[job("a", "done")], on], [[job("a", "running")], on], [[job("a", "done")], on]],
      [[], ["a"], [], []]],
    ["a job that left the list and returns counts as new",
      [[[job("a", "running")], on], [[], on], [[job("a", "done")], on]], [[], [], []]],
    ["several jobs finishing together",
      [[[job("a", "running"), job("b", "queued"), job("c", "done")], on], [[job("a", "done"), job("b", "done"), job("c", "done")], on]],
      [[], ["a", "b"]]],
  ])("%s", (_name, steps, started) => {
    expect(run(steps)).toEqual(started);
  });
});
