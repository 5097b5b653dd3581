import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LEVEL_METER, barHeights, initialLevelMeter, levelFromPayload, receiveLevel, runLevelMeter, tickLevelMeter, type LevelMeterState } from "./levelMeter";

describe("levelFromPayload", () => {
  it.each([
    [0.42, 0.42],
    [0, 0],
    [1, 1],
    [1.7, 1],
    [-0.5, 0],
    [Number.POSITIVE_INFINITY, 0],
    [Number.NaN, 0],
    ["0.5", 0],
    [null, 0],
    [{ level: 0.5 }, 0],
  ])("%s shows as %s", (payload, level) => expect(levelFromPayload(payload)).toBe(level));
});

describe("level meter steps", () => {
  const at = (shown: number, target: number, times: Partial<LevelMeterState> = {}): LevelMeterState => ({
    shown,
    target,
    silent: false,
    lastEventAt: 0,
    lastLoudAt: 0,
    ...times,
  });

  it.each([
    { name: "rises by the rising factor", state: at(0, 1), now: 60, shown: 0.7, target: 1 },
    { name: "falls by the falling factor", state: at(1, 0), now: 60, shown: 0.7, target: 0 },
    { name: "snaps onto a close target", state: at(0.998, 1), now: 60, shown: 1, target: 1 },
    { name: "keeps the target up to the stale delay", state: at(0.5, 0.5), now: 160, shown: 0.5, target: 0.5 },
    { name: "decays a stale target before smoothing", state: at(0.5, 0.5), now: 161, shown: 0.5 - (0.5 - 0.3) * 0.3, target: 0.3 },
  ])("$name", ({ state, now, shown, target }) => {
    const next = tickLevelMeter(state, now);
    expect(next.target).toBeCloseTo(target, 12);
    expect(next.shown).toBeCloseTo(shown, 12);
  });

  it("marks a loud event and keeps the last loud time for quiet ones", () => {
    let state = initialLevelMeter(0);
    state = receiveLevel(state, 0.5, 100);
    expect(state).toMatchObject({ target: 0.5, lastEventAt: 100, lastLoudAt: 100 });
    state = receiveLevel(state, LEVEL_METER.loudThreshold, 400);
    expect(state).toMatchObject({ target: 0.03, lastEventAt: 400, lastLoudAt: 100 });
  });

  it.each([
    [1000, false],
    [1001, true],
  ])("one loud event long ago: at %s ms silent is %s", (now, silent) => {
    expect(tickLevelMeter(at(0, 0.01, { lastEventAt: now, lastLoudAt: 0 }), now).silent).toBe(silent);
  });

  it.each([
    { shown: 0, silent: false, heights: [6, 6, 6, 6, 6] },
    { shown: 1, silent: false, heights: [12, 6 + 0.78 * 12, 18, 6 + 0.78 * 12, 12] },
    { shown: 0.5, silent: false, heights: [9, 6 + 0.39 * 12, 12, 6 + 0.39 * 12, 9] },
    { shown: 1, silent: true, heights: [6, 6, 6, 6, 6] },
  ])("bars at level $shown, silent $silent", ({ shown, silent, heights }) => {
    barHeights({ shown, silent }).forEach((height, i) => expect(height).toBeCloseTo(heights[i], 12));
  });
});

describe("runLevelMeter", () => {
  beforeEach(() => vi.useFakeTimers({ now: 0 }));
  afterEach(() => vi.useRealTimers());

  function levelSource() {
    const handlers = new Set<(payload: unknown) => void>();
    const unlisten = vi.fn();
    return {
      unlisten,
      emit: (payload: unknown) => handlers.forEach((handler) => handler(payload)),
      listen: (handler: (payload: unknown) => void) => {
        handlers.add(handler);
        return Promise.resolve(() => {
          handlers.delete(handler);
          unlisten();
        });
      },
    };
  }

  it("follows the events tick by tick, sinks without them and dims after a second of quiet", async () => {
    const source = levelSource();
    const frames: LevelMeterState[] = [];
    const stop = runLevelMeter({ listen: source.listen, render: (state) => frames.push(state) });
    await Promise.resolve();

    source.emit(1);
    vi.advanceTimersByTime(60);
    expect(frames.at(-1)!.shown).toBeCloseTo(0.7, 12);
    vi.advanceTimersByTime(60);
    expect(frames.at(-1)!.shown).toBeCloseTo(0.91, 12);

    // The next tick at 180 ms is more than 160 ms after the event: the target sinks.
    vi.advanceTimersByTime(60);
    expect(frames.at(-1)!.target).toBeCloseTo(0.6, 12);
    vi.advanceTimersByTime(60);
    expect(frames.at(-1)!.target).toBeCloseTo(0.36, 12);

    // Quiet events keep the target fresh but do not count as sound.
    for (let t = 240; t <= 1080; t += 60) {
      source.emit(0.01);
      vi.advanceTimersByTime(60);
    }
    expect(frames.at(-1)!.silent).toBe(true);
    expect(barHeights(frames.at(-1)!)).toEqual([6, 6, 6, 6, 6]);

    stop();
    expect(source.unlisten).toHaveBeenCalledTimes(1);
    const count = frames.length;
    vi.advanceTimersByTime(600);
    expect(frames).toHaveLength(count);
  });

  it("stopped before the listener is set up, it still removes the listener", async () => {
    const source = levelSource();
    const stop = runLevelMeter({ listen: source.listen, render: () => {} });
    stop();
    await Promise.resolve();
    await Promise.resolve();
    expect(source.unlisten).toHaveBeenCalledTimes(1);
  });
});
