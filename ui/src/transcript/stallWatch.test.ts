import { describe, expect, it } from "vitest";
import { BUFFERED_TO_PLAY_ON, bufferedAhead, READY_TO_PLAY_ON, STALL_FIRST_NUDGE_MS, STALL_LONGEST_WAIT_MS, STALL_NUDGE_STEP, watchProgress, type StallWatch } from "./stallWatch";

type Look = [time: number, playing: boolean, now: number, seeking?: boolean, readyState?: number, buffered?: number];

/** Runs the looks through the watch; the positions it asked to seek to ("replay" where it asked to pause and play again). */
function nudges(looks: Look[]): (number | "replay")[] {
  let watch: StallWatch | null = null;
  const asked: (number | "replay")[] = [];
  for (const [time, playing, now, seeking = false, readyState = 4, buffered = 0] of looks) {
    const step = watchProgress(watch, { time, playing, seeking, readyState, bufferedAhead: buffered, now });
    watch = step.watch;
    if (step.nudgeAt !== null) asked.push(step.nudgeAt);
    if (step.replay) asked.push("replay");
  }
  return asked;
}

const first = STALL_FIRST_NUDGE_MS;
const past = 5 + STALL_NUDGE_STEP;
const waiting = READY_TO_PLAY_ON - 1;

describe("watchProgress", () => {
  it.each<[string, Look[], (number | "replay")[]]>([
    ["a time that moves is left be", [[1, true, 0], [1.2, true, first], [1.4, true, 2 * first], [1.6, true, 3 * first]], []],
    ["a time that stands while paused is left be", [[5, false, 0], [5, false, first], [5, false, 10 * first]], []],
    // (a seek to the very time it stands at would not reach the media: a millisecond past it, then back)
    ["a time that stands while playing is nudged a millisecond past where it stands", [[5, true, 0], [5, true, first - 1], [5, true, first]], [past]],
    // (two seeks that did not help: the element's output starts afresh)
    ["the nudges take turns, each that did not help waiting twice as long, the third a pause and a play",
      [[5, true, 0], [5, true, first], [past, true, 3 * first - 1], [past, true, 3 * first], [5, true, 7 * first], [5, true, 15 * first]],
      [past, 5, "replay", past]],
    ["a stall that ends starts afresh", [[5, true, 0], [5, true, first], [5.1, true, first + 10], [5.1, true, 2 * first + 10]], [past, 5.1 + STALL_NUDGE_STEP]],
    // (a nudge would start its seek over)
    ["a seek on its way is never nudged, however long it takes", [[5, true, 0, true], [5, true, 10 * first, true], [5, true, 100 * first, true]], []],
    ["an element waiting for data is never nudged", [[5, true, 0, false, waiting], [5, true, 10 * first, false, waiting]], []],
    ["nor one with a little buffered",
      [[5, true, 0, false, waiting, BUFFERED_TO_PLAY_ON - 0.1], [5, true, 10 * first, false, waiting, BUFFERED_TO_PLAY_ON - 0.1]], []],
    // (the engine at times stands saying it lacks data, with the rest of the file buffered)
    ["one that says it lacks data while what follows is buffered is nudged",
      [[5, true, 0, false, waiting, BUFFERED_TO_PLAY_ON], [5, true, first, false, waiting, BUFFERED_TO_PLAY_ON]], [past]],
    ["as is one buffered to the end", [[5, true, 0, false, waiting, Infinity], [5, true, first, false, waiting, Infinity]], [past]],
    ["the wait starts once it stands ready to play on", [[5, true, 0, true], [5, true, 10 * first], [5, true, 11 * first - 1], [5, true, 11 * first]], [past]],
    ["a nudge's own seek does not shorten the wait for the next",
      [[5, true, 0], [5, true, first], [past, true, first + 250, true], [past, true, 3 * first], [past, true, 3 * first + 250]],
      [past, 5]],
    ["a pause ends the watch", [[5, true, 0], [5, false, first - 1], [5, true, first], [5, true, 2 * first - 1]], []],
  ])("%s", (_name, looks, expected) => {
    expect(nudges(looks)).toEqual(expected);
  });

  it("never waits longer than the longest wait between nudges", () => {
    const looks: Look[] = [];
    for (let now = 0; now <= 10 * STALL_LONGEST_WAIT_MS; now += 100) looks.push([5, true, now]);
    const asked = nudges(looks).length;
    // 1.5 + 3 + 6 s, then one every 12 s
    expect(asked).toBeGreaterThanOrEqual(3 + Math.floor((10 * STALL_LONGEST_WAIT_MS - 10_500) / STALL_LONGEST_WAIT_MS));
  });
});

describe("bufferedAhead", () => {
  const ranges = (...spans: [number, number][]): TimeRanges =>
    ({ length: spans.length, start: (i: number) => spans[i][0], end: (i: number) => spans[i][1] }) as TimeRanges;

  it.each<[string, TimeRanges, number, number]>([
    ["nothing buffered", ranges(), 5, 0],
    ["within a range", ranges([0, 3], [4, 10]), 5, 5],
    ["between ranges", ranges([0, 3], [6, 10]), 5, 0],
    ["at a range's end", ranges([0, 5]), 5, 0],
    ["a range that reaches the end", ranges([0, 99.98]), 5, Infinity],
  ])("%s", (_name, buffered, time, expected) => {
    expect(bufferedAhead(buffered, time, 100)).toBe(expected);
  });
});
