import { describe, expect, it } from "vitest";
import {
  formatTimestamp,
  NEGATIVE_TIMESTAMP_MESSAGE,
  segmentMetadata,
  speakerDisplayName,
  type MetadataOptions,
} from "./labels";

describe("formatTimestamp", () => {
  it.each([
    // [hundredths, always hours, separator, with milliseconds, text]
    [6543, false, ".", true, "01:05.430"],
    [6543, true, ",", true, "00:01:05,430"],
    [372_000, false, ".", false, "01:02:00"],
    [0, false, ".", true, "00:00.000"],
    [-0, false, ".", true, "00:00.000"],
    [359_999, false, ".", true, "59:59.990"],
    [360_000, false, ".", true, "01:00:00.000"],
    [360_050, true, ",", true, "01:00:00,500"],
    [36_000_000, false, ".", true, "100:00:00.000"],
    [5_999, false, ".", false, "00:59"],
    // Fractions of a hundredth are taken to whole milliseconds, never printed as fractions.
    [1234.56, false, ",", true, "00:12,346"],
    [12.345, false, ".", true, "00:00.123"],
    [0.05, false, ".", true, "00:00.001"],
    [359_999.96, false, ".", true, "01:00:00.000"],
  ])("%s hundredths (hours %s, separator %j, ms %s) is %s", (time, alwaysHours, separator, withMs, text) => {
    expect(formatTimestamp(time, alwaysHours, separator, withMs)).toBe(text);
  });

  it("writes milliseconds unless told otherwise", () => {
    expect(formatTimestamp(250, false, ".")).toBe("00:02.500");
  });

  it.each([-1, -0.01, Number.NaN, Number.POSITIVE_INFINITY, Number.NEGATIVE_INFINITY])(
    "refuses %s",
    (time) => {
      expect(() => formatTimestamp(time, false, ".")).toThrow(NEGATIVE_TIMESTAMP_MESSAGE);
    },
  );
});

describe("speakerDisplayName", () => {
  it.each([
    [0, "Speaker", undefined, "Speaker 1"],
    [2, "Hablante", {}, "Hablante 3"],
    [1, "Speaker", { "1": "  Judge Rivera  " }, "Judge Rivera"],
    [1, "Speaker", { "1": "   " }, "Speaker 2"],
    [1, "Speaker", { "0": "Clerk" }, "Speaker 2"],
  ])("index %s with label %j and names %j is %j", (index, label, names, text) => {
    expect(speakerDisplayName(index, label, names)).toBe(text);
  });
});

describe("segmentMetadata", () => {
  const base: MetadataOptions = {
    showTimestamps: true,
    showSpeakers: true,
    direction: "ltr",
    speakerLabel: "Speaker",
    speakerNames: { "0": "Judge Rivera" },
  };
  const named = { start: 250, stop: 612, text: "x", speaker: 0 };
  const unnamed = { start: 0, stop: 100, text: "x", speaker: 4 };
  const silent = { start: 359_900, stop: 360_050, text: "x" };

  it.each([
    ["time and named speaker", named, base, "00:02.500 --> 00:06.120 · Judge Rivera"],
    ["unnamed speaker", unnamed, base, "00:00.000 --> 00:01.000 · Speaker 5"],
    ["each time decides on its hours", silent, base, "59:59.000 --> 01:00:00.500"],
    [
      "right to left isolates the range only",
      named,
      { ...base, direction: "rtl" },
      "\u206600:02.500 --> 00:06.120\u2069 · Judge Rivera",
    ],
    ["speaker only", named, { ...base, showTimestamps: false }, "Judge Rivera"],
    ["time only", named, { ...base, showSpeakers: false }, "00:02.500 --> 00:06.120"],
    ["no speaker and no time", silent, { ...base, showTimestamps: false }, ""],
  ] as const)("%s", (_, segment, options, text) => {
    expect(segmentMetadata(segment, options)).toBe(text);
  });

  it("fails on a negative time only when times are shown", () => {
    const early = { start: -5, stop: 10, text: "x", speaker: 0 };
    expect(() => segmentMetadata(early, base)).toThrow(NEGATIVE_TIMESTAMP_MESSAGE);
    expect(segmentMetadata(early, { ...base, showTimestamps: false })).toBe("Judge Rivera");
  });
});
