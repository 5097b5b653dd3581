import { describe, expect, it } from "vitest";
import { LANDING_NUDGE_STEP, LANDING_SEEKING_MS, LANDING_TRIES, LANDING_WATCH_MS, seekAsked, watchLanding, type SeekLanding } from "./seekLanding";

type Look = [time: number, now: number, seeking?: boolean, paused?: boolean];

/** Runs the looks through the check of a seek to `target` at rate `rate`; the times it asked to seek to, and whether it still checks. */
function check(target: number, looks: Look[], rate = 1): { asked: number[]; checking: boolean } {
  let landing: SeekLanding | null = seekAsked(target);
  const asked: number[] = [];
  for (const [time, now, seeking = false, paused = false] of looks) {
    const step = watchLanding(landing, { time, seeking, paused, rate, now });
    landing = step.landing;
    if (step.seekTo !== null) asked.push(step.seekTo);
  }
  return { asked, checking: landing !== null };
}

describe("watchLanding", () => {
  it.each<[string, number, Look[], number, number[]]>([
    ["a seek that lands and plays on is left be", 600, [[600, 0, true], [600, 250], [601, 1250], [602, 2250]], 1, []],
    ["a seek that lands a little before its time (a frame's start) is left be", 600, [[599.4, 0], [599.6, 250]], 1, []],
    ["a seek that lands minutes before its time is asked again", 600, [[600, 0, true], [427, 250]], 1, [600]],
    ["a seek that lands minutes past its time is asked again", 600, [[600, 0, true], [1454, 250]], 1, [600]],
    // (the engine first says the asked time, then where it really is)
    ["a time that turns out off a moment after the seek is asked again", 600, [[600, 0], [600, 250], [1454.3, 500]], 1, [600]],
    ["what has played since counts at the playback rate", 600, [[600, 0], [605.6, 2500]], 2, []],
    ["more than has played since is off", 600, [[600, 0], [605.6, 2500]], 1, [600]],
    ["a seek asked again is checked again", 600, [[1454, 0], [600, 250, true], [900, 500]], 1, [600, 600]],
    // (asked again at its very time, the engine would take the seek as done without asking the media)
    ["a paused seek that does not end is asked again a millisecond past its time, then at it", 600,
      [[600, 0, true, true], [600, LANDING_SEEKING_MS - 1, true, true], [600, LANDING_SEEKING_MS, true, true],
        [600, LANDING_SEEKING_MS + 250, true, true], [600, 2 * LANDING_SEEKING_MS + 250, true, true]],
      1, [600 + LANDING_NUDGE_STEP, 600]],
    // (the stall watch brings it back: asked here too, it would be sought twice at once)
    ["a seek that does not end while playing is left to the stall watch", 600,
      [[600, 0, true], [600, LANDING_SEEKING_MS, true], [600, 3 * LANDING_SEEKING_MS, true]], 1, []],
  ])("%s", (_name, target, looks, rate, expected) => {
    expect(check(target, looks, rate).asked).toEqual(expected);
  });

  it("ends its check once the time stayed right for a while, and sees nothing after", () => {
    const landed = check(600, [[600, 0], [602, LANDING_WATCH_MS - 1], [603, LANDING_WATCH_MS]]);
    expect(landed).toEqual({ asked: [], checking: false });
    expect(watchLanding(null, { time: 1454, seeking: false, paused: false, rate: 1, now: 0 })).toEqual({ landing: null, seekTo: null });
  });

  it("gives up after a few tries, leaving the element where it is", () => {
    const looks: Look[] = [];
    for (let i = 0; i < 10; i++) looks.push([600, i * 500, true], [1454, i * 500 + 250]);
    expect(check(600, looks)).toEqual({ asked: Array(LANDING_TRIES).fill(600), checking: false });
  });
});
