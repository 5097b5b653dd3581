import { describe, expect, it } from "vitest";
import {
  batchBarWidth,
  batchExceptionLine,
  batchProgressText,
  batchSummaryCountsText,
  batchSummaryHeadline,
  type BatchProgress,
  type BatchSummaryCounts,
} from "./batchBar";

describe("batch progress", () => {
  it.each<[BatchProgress, number, string]>([
    [{ total: 3, done: 0, secondsPerFile: null }, 2, "0 of 3"],
    [{ total: 60, done: 1, secondsPerFile: 10 }, 2, "1 of 60 · about 10 min left"], // under 2 % keeps the sliver
    [{ total: 40, done: 1, secondsPerFile: 10 }, 2.5, "1 of 40 · about 7 min left"],
    [{ total: 3, done: 1, secondsPerFile: 100 }, 100 / 3, "1 of 3 · about 3 min left"],
    [{ total: 3, done: 2, secondsPerFile: 10 }, 200 / 3, "2 of 3 · about 1 min left"],
    [{ total: 4, done: 2, secondsPerFile: 45 }, 50, "2 of 4 · about 2 min left"], // 1.5 min rounds up
    [{ total: 4, done: 4, secondsPerFile: 45 }, 100, "4 of 4 · about 1 min left"],
  ])("%j: bar %s %%, %j", (batch, width, text) => {
    expect(batchBarWidth(batch)).toBeCloseTo(width, 9);
    expect(batchProgressText(batch, "en-US")).toBe(text);
  });
});

describe("batch summary", () => {
  const none = { exported: 0, skipped: 0, fallback: 0, failed: 0 };

  it.each<[number, string]>([
    [0, "Batch finished · 3 files in 1 min"],
    [89, "Batch finished · 3 files in 1 min"],
    [90, "Batch finished · 3 files in 2 min"],
    [1800, "Batch finished · 3 files in 30 min"],
  ])("after %s s the headline reads %j", (seconds, text) => {
    expect(batchSummaryHeadline({ total: 3, seconds, ...none }, "en-US")).toBe(text);
  });

  it.each<[Partial<BatchSummaryCounts>, number, string]>([
    [{}, 2, "2 files transcribed"],
    [{ exported: 2 }, 2, "2 exported"],
    [{ failed: 1 }, 2, "0 exported, 1 failed"],
    [{ exported: 1, skipped: 1, fallback: 2, failed: 1 }, 5, "1 exported, 1 skipped, 2 in the projects folder, 1 failed"],
    [{ exported: 3, fallback: 1 }, 4, "3 exported, 1 in the projects folder"],
  ])("counts %j with %s transcribed read %j", (counts, transcribed, text) => {
    expect(batchSummaryCountsText({ total: 5, seconds: 60, ...none, ...counts }, transcribed, "en-US")).toBe(text);
  });

  it("joins an exception's name and detail", () => {
    expect(batchExceptionLine({ name: "File-hearing", detail: "skipped" })).toBe("File-hearing · skipped");
  });
});
