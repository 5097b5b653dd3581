import { describe, expect, it } from "vitest";
import { activeSegmentAt, activeSegmentForSeconds, buildTimeline, secondsToHundredths } from "./activeSegment";

type Timed = { start: number; stop: number };

/** The rule as written: scan in order, stop at the first segment that starts later. */
function scan(segments: readonly Timed[], hundredths: number): number {
  let found = -1;
  for (let i = 0; i < segments.length; i++) {
    if (segments[i].start > hundredths) break;
    found = i;
  }
  if (found >= 0 && segments[found].stop !== 0 && hundredths > segments[found].stop) return -1;
  return found;
}

const lookup = (segments: Timed[], hundredths: number) => activeSegmentAt(segments, buildTimeline(segments), hundredths);

describe("activeSegmentAt", () => {
  const lines: Timed[] = [
    { start: 100, stop: 300 },
    { start: 300, stop: 500 },
    { start: 800, stop: 900 }, // gap 500..800 before it
    { start: 850, stop: 1200 }, // overlaps the one before
    { start: 1300, stop: 0 }, // no stop: active until the next start
    { start: 2000, stop: 2100 },
  ];
  it.each<[string, number, number]>([
    ["before the first line", 50, -1],
    ["at the first start", 100, 0],
    ["inside the first line", 250, 0],
    ["at a shared boundary (the later line wins)", 300, 1],
    ["at a stop", 500, 1],
    ["in a gap", 600, -1],
    ["in an overlap (the later start wins)", 870, 3],
    ["past the overlapping line's stop", 1250, -1],
    ["on a line without stop", 1300, 4],
    ["long after a line without stop", 1999, 4],
    ["past the last stop", 2200, -1],
  ])("%s", (_name, hundredths, index) => {
    expect(lookup(lines, hundredths)).toBe(index);
    expect(scan(lines, hundredths)).toBe(index);
  });

  it("finds nothing in an empty transcript or at an unusable position", () => {
    expect(lookup([], 100)).toBe(-1);
    expect(lookup(lines, Number.NaN)).toBe(-1);
  });

  it("follows the in-order scan for lists not in time order", () => {
    const shuffled: Timed[] = [
      { start: 500, stop: 600 },
      { start: 100, stop: 200 },
      { start: 700, stop: 0 },
      { start: 650, stop: 690 },
    ];
    for (const time of [0, 100, 150, 499, 500, 550, 650, 680, 700, 5000]) {
      expect(lookup(shuffled, time)).toBe(scan(shuffled, time));
    }
  });

  it("agrees with the scan on 20 000 segments with gaps and overlaps", () => {
    let seed = 7;
    const random = () => {
      seed = (seed * 1_103_515_245 + 12_345) % 2_147_483_648;
      return seed / 2_147_483_648;
    };
    const segments: Timed[] = [];
    let start = 0;
    for (let i = 0; i < 20_000; i++) {
      start += Math.floor(random() * 400); // sometimes 0: equal starts
      const length = Math.floor(random() * 600) - 50; // sometimes a zero or a stop before the start
      segments.push({ start, stop: random() < 0.05 ? 0 : start + length });
    }
    const timeline = buildTimeline(segments);
    const last = segments[segments.length - 1].start + 1000;
    for (let probe = 0; probe < 3000; probe++) {
      const time = Math.floor(random() * last);
      expect(activeSegmentAt(segments, timeline, time)).toBe(scan(segments, time));
    }
  });
});

describe("seconds from the player", () => {
  it.each<[number, number]>([
    [0.29, 29],
    [3732.45, 373245],
    [0.07, 7],
    [1.005, 100.5],
  ])("%s s is %s hundredths", (seconds, hundredths) => {
    expect(secondsToHundredths(seconds)).toBe(hundredths);
  });

  it("makes a line sought from its play button the active one", () => {
    const segments = [
      { start: 0, stop: 29 },
      { start: 29, stop: 57 },
      { start: 57, stop: 0 },
    ];
    const timeline = buildTimeline(segments);
    for (const [index, segment] of segments.entries()) {
      expect(activeSegmentForSeconds(segments, timeline, segment.start / 100)).toBe(index);
    }
  });
});
