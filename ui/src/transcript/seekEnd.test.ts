import { describe, expect, it } from "vitest";
import { SEEK_DROPPED_SECONDS, SEEK_EARLIER_SECONDS, SEEK_NUDGE_STEP, SEEK_PATIENCE_MS, SEEK_QUIET_MS, SEEK_TRIES, seekAsked, watchSeek, type SeekWatch } from "./seekEnd";

type Look = [now: number, seeking: boolean, lastData?: number, time?: number];

/** Runs the looks through the check of a seek to `target` asked at 0; the times it asked again, and whether it still checks. */
function check(target: number, looks: Look[]): { asked: number[]; checking: boolean } {
  let watch: SeekWatch | null = seekAsked(target, 0);
  const asked: number[] = [];
  for (const [now, seeking, lastData = -Infinity, time = target] of looks) {
    const step = watchSeek(watch, { time, seeking, lastData, now });
    watch = step.watch;
    if (step.seekTo !== null) asked.push(step.seekTo);
  }
  return { asked, checking: watch !== null };
}

const patience = SEEK_PATIENCE_MS;

describe("watchSeek", () => {
  it.each<[string, Look[], number[], boolean]>([
    ["a seek that ends is left be, and no longer checked", [[250, true], [500, false], [patience * 3, true]], [], false],
    ["a seek that takes a while is given its time", [[250, true], [patience - 1, true]], [], true],
    // (a far seek in a long file reads for a while: asked again, it would start over)
    ["a seek that still reads is on its way, however long it takes", [[patience, true, patience - 100], [3 * patience, true, 3 * patience - SEEK_QUIET_MS + 1]], [], true],
    // (asked again at the very time the engine seeks to, the engine would take it as done)
    ["a seek with no data coming is asked again a millisecond past its time, then a moment before, then at it",
      [[patience, true], [2 * patience - 1, true], [2 * patience, true], [3 * patience, true]],
      [600 + SEEK_NUDGE_STEP, 600 - SEEK_EARLIER_SECONDS, 600], true],
    // (some formats land at the keyframe before the asked time: asked again, they would land there again)
    ["a seek that ends a keyframe's spacing before its time is left be", [[250, true], [500, false, -Infinity, 600 - SEEK_DROPPED_SECONDS]], [], false],
    ["a seek the engine dropped, playing on from where it stood, is asked again at its time",
      [[250, false, -Infinity, 0.3], [500, true], [750, false, -Infinity, 600.2]], [600], false],
    ["a dropped seek is asked again at most a few times",
      [[250, false, -Infinity, 0.3], [500, false, -Infinity, 0.5], [750, false, -Infinity, 0.7], [1000, false, -Infinity, 0.9], [1250, false, -Infinity, 1.1]],
      [600, 600, 600], false],
    ["a stuck seek to the start is never asked before it", [[patience, true], [2 * patience, true]], [SEEK_NUDGE_STEP, 0], true],
  ])("%s", (name, looks, expected, checking) => {
    const target = name.includes("start") ? 0 : 600;
    expect(check(target, looks)).toEqual({ asked: expected, checking });
  });

  it("gives up after a few tries, leaving the element be", () => {
    const looks: Look[] = [];
    for (let i = 1; i <= 10; i++) looks.push([i * patience, true]);
    const { asked, checking } = check(600, looks);
    expect(asked).toEqual([600 + SEEK_NUDGE_STEP, 600 - SEEK_EARLIER_SECONDS, 600]);
    expect(asked).toHaveLength(SEEK_TRIES);
    expect(checking).toBe(false);
  });
});
