import { describe, expect, it } from "vitest";
import {
  rawSecondsLeft,
  remainingText,
  secondsLeftAt,
  timeLeftText,
  updateTimeLeft,
  type EstimatedJob,
  type TimeLeftState,
} from "./timeLeft";

const since = 1_800_000_000_000;
const at = (seconds: number) => since + seconds * 1000;

describe("rawSecondsLeft", () => {
  it.each<[number, number, number | null]>([
    [4, 100, null], // too little progress
    [4.99, 100, null],
    [5, 100, 1900],
    [20, 10, null], // too early
    [20, 14.999, null],
    [20, 15, 60],
    [50, 100, 100],
    [99.9, 100, (0.1 * 100) / 99.9],
    [100, 100, null],
    [120, 100, null],
    [Number.NaN, 100, null],
    [10, 4800, 43_200], // exactly twelve hours left is still shown
    [10, 4800.001, null], // longer is not
  ])("%s%% after %s s → %s", (progress, elapsed, expected) => {
    const raw = rawSecondsLeft(progress, since, at(elapsed));
    if (expected === null) expect(raw).toBeNull();
    else expect(raw).toBeCloseTo(expected, 6);
  });

  it("says nothing when the clock stands before the start", () => {
    expect(rawSecondsLeft(50, since, at(-20))).toBeNull();
  });
});

describe("updateTimeLeft", () => {
  const job = (progress: number, stage: EstimatedJob["stage"] = "transcribing", id = "job-1", start = since): EstimatedJob => ({
    id,
    stage,
    progress,
    transcribingSince: start,
  });

  /** Feeds (job, seconds since the start) pairs in order and returns the estimates. */
  function run(steps: Array<[EstimatedJob, number]>) {
    let state: TimeLeftState | null = null;
    return steps.map(([j, s]) => {
      state = updateTimeLeft(state, j, at(s));
      return state.estimate;
    });
  }

  it("takes the first raw figure unchanged, then moves a quarter of the way from the counted-down one", () => {
    const [first, second, third] = run([
      [job(50), 100], // raw 100 s
      [job(60), 120], // raw 80 s; old counted down to 80 s
      [job(70), 160], // raw 68.57 s; old counted down to 40 s
    ]);
    expect(first).toEqual({ seconds: 100, at: at(100) });
    expect(second).toEqual({ seconds: 80, at: at(120) });
    expect(third!.seconds).toBeCloseTo(40 + (480 / 7 - 40) * 0.25, 9);
    expect(third!.at).toBe(at(160));
  });

  it("moves towards a slower rate too", () => {
    const [, second] = run([
      [job(50), 100], // raw 100 s
      [job(51), 110], // raw 105.69 s; old counted down to 90 s
    ]);
    expect(second!.seconds).toBeCloseTo(90 + ((49 * 110) / 51 - 90) * 0.25, 9);
  });

  it("counts an old estimate down no further than zero before smoothing", () => {
    const [, second] = run([
      [job(50), 100], // raw 100 s
      [job(55), 300], // raw 245.45 s; old counted down to 0
    ]);
    expect(second!.seconds).toBeCloseTo(((45 * 300) / 55) * 0.25, 9);
  });

  it.each<[string, Array<[EstimatedJob, number]>]>([
    ["too little progress", [[job(4), 100]]],
    ["too early", [[job(20), 10]]],
    ["another stage", [[job(50, "finishing"), 100]]],
    ["no start of transcribing", [[{ id: "job-1", stage: "transcribing", progress: 50 }, 100]]],
  ])("shows none for %s", (_name, steps) => {
    expect(run(steps)).toEqual([null]);
  });

  it("drops the estimate when a later raw figure says nothing", () => {
    expect(run([[job(50), 100], [job(50, "finishing"), 110]])).toEqual([{ seconds: 100, at: at(100) }, null]);
  });

  it("starts afresh for another job or another start of transcribing", () => {
    const restarted = run([
      [job(50), 100],
      [job(60, "transcribing", "job-2"), 120],
      [job(30, "transcribing", "job-2", at(60)), 120],
    ]);
    expect(restarted[1]).toEqual({ seconds: 80, at: at(120) });
    expect(restarted[2]).toEqual({ seconds: 140, at: at(120) });
  });
});

describe("secondsLeftAt", () => {
  it.each([
    [0, 100],
    [30_000, 70],
    [100_000, 0],
    [250_000, 0],
  ])("%s ms after the estimate shows %s s", (later, shown) => {
    expect(secondsLeftAt({ seconds: 100, at: since }, since + later)).toBe(shown);
  });
});

describe("timeLeftText", () => {
  it.each<[number, string]>([
    [0, "Less than a minute left"],
    [44.9, "Less than a minute left"],
    [45, "About a minute left"],
    [89.9, "About a minute left"],
    [90, "About 2 minutes left"],
    [100, "About 2 minutes left"],
    [149.9, "About 2 minutes left"],
    [150, "About 3 minutes left"],
    [9.49 * 60, "About 9 minutes left"],
    [9.5 * 60, "About 10 minutes left"],
    [10 * 60, "About 10 minutes left"],
    [12.4 * 60, "About 10 minutes left"],
    [12.5 * 60, "About 15 minutes left"],
    [57.4 * 60, "About 55 minutes left"],
    [57.5 * 60, "About 1 h left"],
    [61 * 60, "About 1 h left"],
    [67.4 * 60, "About 1 h left"],
    [67.5 * 60, "About 1 h 15 min left"],
    [90 * 60, "About 1 h 30 min left"],
    [130 * 60, "About 2 h 15 min left"],
    [720 * 60, "About 12 h left"],
  ])("%s s reads %j", (seconds, text) => {
    expect(timeLeftText(seconds, "en-US")).toBe(text);
  });

  it("follows the locale", () => {
    expect(timeLeftText(100, "es-ES")).toBe("Quedan unos 2 minutos");
    expect(timeLeftText(130 * 60, "es-ES")).toBe("Quedan aproximadamente 2 h 15 min");
  });
});

describe("remainingText", () => {
  const text = (progress: number, seconds: number, tick = seconds) => {
    const state = updateTimeLeft(null, { id: "job-1", stage: "transcribing", progress, transcribingSince: since }, at(seconds));
    return remainingText(state.estimate, "transcribing", at(tick), "en-US");
  };

  it.each<[number, number, number, string]>([
    [4, 100, 100, "Estimating the time left…"],
    [20, 10, 10, "Estimating the time left…"],
    [50, 100, 100, "About 2 minutes left"],
    [50, 100, 130, "About a minute left"], // counted down at each tick
    [50, 100, 160, "Less than a minute left"],
    [50, 100, 900, "Less than a minute left"],
  ])("%s%% after %s s, at %s s: %j", (progress, seconds, tick, expected) => {
    expect(text(progress, seconds, tick)).toBe(expected);
  });

  it("is absent outside the transcribing stage without an estimate", () => {
    expect(remainingText(null, "reading_audio", at(0), "en-US")).toBeNull();
    expect(remainingText(null, undefined, at(0), "en-US")).toBeNull();
  });
});
