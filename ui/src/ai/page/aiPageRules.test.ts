import { describe, expect, it } from "vitest";
import { LONGEST_RECORDING_SECONDS, findingLabelKey, findingTime, isAskBoxShown, isMenuShown, isOffered, menuLabelKey, type PageJob } from "./aiPageRules";

const done: PageJob = { status: "done", segments: [{}] };

describe("what is offered", () => {
  it.each<[string, boolean, PageJob, { offered: boolean; menu: boolean; askBox: boolean }]>([
    ["a finished job while switched on", true, done, { offered: true, menu: true, askBox: true }],
    ["a transcribing job with lines", true, { ...done, status: "running" }, { offered: false, menu: false, askBox: true }],
    ["a job without lines", true, { ...done, segments: [] }, { offered: false, menu: false, askBox: false }],
    ["a job with a summary while switched off", false, { ...done, summary: "S" }, { offered: false, menu: true, askBox: false }],
    ["a job with an analysis while switched off", false, { ...done, analysis: { raw: "{}" } }, { offered: false, menu: true, askBox: false }],
    ["a job with neither while switched off", false, done, { offered: false, menu: false, askBox: false }],
  ])("%s", (_, enabled, job, expected) => {
    expect({ offered: isOffered(enabled, job), menu: isMenuShown(enabled, job), askBox: isAskBoxShown(enabled, job) }).toEqual(expected);
  });
});

describe("the AI menu's label", () => {
  it.each<[string, boolean, PageJob, boolean, boolean, string]>([
    ["not offered, with a summary", false, { ...done, summary: "S" }, true, true, "summaryTab"],
    ["while summarising", true, { ...done, summary: "S" }, true, true, "summarizeLoading"],
    ["after a failure", true, { ...done, summary: "S" }, false, true, "retrySummary"],
    ["with a summary", true, { ...done, summary: "S" }, false, false, "regenerateSummary"],
    ["without one", true, done, false, false, "summarizeTranscript"],
  ])("%s", (_, offered, job, summarizing, failed, key) => {
    expect(menuLabelKey(offered, job, summarizing, failed)).toBe(key);
  });
});

describe("analysis findings", () => {
  it.each<[unknown, string | null]>([
    [75.5, "00:01:15"],
    [0, "00:00:00"],
    [3725, "01:02:05"],
    [-1, null],
    ["12", null],
    [Number.NaN, null],
    [undefined, null],
    [1e307, null],
    [Number.POSITIVE_INFINITY, null],
    [LONGEST_RECORDING_SECONDS, "168:00:00"],
    [LONGEST_RECORDING_SECONDS + 1, null],
  ])("start %j shows %j", (start, text) => {
    expect(findingTime(start)).toBe(text);
  });

  it.each<[string, string | null]>([
    ["FACT", "analysisLabelFact"],
    ["Promise", "analysisLabelPromise"],
    ["other", "analysisLabelOther"],
    ["hearsay", null],
  ])("label %s", (label, key) => {
    expect(findingLabelKey(label)).toBe(key);
  });
});
