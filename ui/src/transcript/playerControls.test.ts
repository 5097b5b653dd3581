import { describe, expect, it } from "vitest";
import {
  barSeekTarget,
  eventSeekTarget,
  followMedia,
  formatPlayerTime,
  initialPlayerState,
  mediaPreload,
  nextPlaybackRate,
  playbackRateLabel,
  playbackRateText,
  playedFraction,
  PLAYED_STEPS,
  pointerSeekTarget,
  saveCopyDialogOptions,
  seekBarKeyAction,
  seekSliderValues,
  storedPlaybackRate,
  type Duration,
  type MediaEvent,
  type PlayerState,
} from "./playerControls";
import { fileExtension } from "../projects/paths";

describe("loading", () => {
  it.each<[string, "auto" | "metadata"]>([
    ["/hearings/day one.ogg", "auto"],
    ["/hearings/day one.OGA", "auto"],
    ["C:\\hearings\\day one.opus", "auto"],
    ["/hearings/day one.opic", "auto"],
    ["/hearings/day one.wav", "metadata"],
    ["/hearings/day one.ogg.mp3", "metadata"],
    ["/hearings/ogg", "metadata"],
    ["/hearings.ogg/day one", "metadata"],
    ["", "metadata"],
  ])("%s is read with preload %s", (path, preload) => {
    expect(mediaPreload(path)).toBe(preload);
  });
});

describe("playback speed", () => {
  it.each<[unknown, number, boolean]>([
    [1, 1, false],
    [1.5, 1.5, false],
    [2, 2, false],
    [3, 1, true],
    [0.5, 1, true],
    ["1.5", 1, true],
    [null, 1, true],
    [Number.NaN, 1, true],
  ])("a stored %j plays at %s (written back: %s)", (stored, rate, rewrite) => {
    expect(storedPlaybackRate(stored)).toEqual({ rate, rewrite });
  });

  it("cycles 1 → 1.5 → 2 → 1, starting from 1 after an unusable stored value", () => {
    let rate = storedPlaybackRate(3).rate;
    const seen = [];
    for (let i = 0; i < 4; i++) {
      rate = nextPlaybackRate(rate);
      seen.push(rate);
    }
    expect(seen).toEqual([1.5, 2, 1, 1.5]);
  });

  it("shows the rate with a multiplication sign in its text and label", () => {
    expect([1, 1.5, 2].map((rate) => playbackRateText(rate as 1 | 1.5 | 2))).toEqual(["1×", "1.5×", "2×"]);
    expect(playbackRateLabel(1.5, "en-US")).toBe("Playback speed 1.5×. Click to change.");
  });
});

describe("seek targets", () => {
  it.each<[string, number, Duration, number | null]>([
    ["inside", 30, 120, 30],
    ["below 0", -4, 120, 0],
    ["beyond the end", 500, 120, 120],
    ["unknown duration", 30, null, null],
    ["zero duration", 0, 0, null],
    ["infinite duration", 30, Number.POSITIVE_INFINITY, null],
    ["NaN target", Number.NaN, 120, null],
  ])("from the bar, %s", (_name, seconds, duration, target) => {
    expect(barSeekTarget(seconds, duration)).toBe(target);
  });

  it.each<[string, number, Duration, number]>([
    ["inside", 30, 120, 30],
    ["-4 plays from 0", -4, 120, 0],
    ["beyond the end plays from the end", 500, 120, 120],
    ["before the duration is known, no upper bound", 5000, null, 5000],
    ["before the duration is known, still not below 0", -1, null, 0],
    ["infinite duration, no upper bound", 5000, Number.POSITIVE_INFINITY, 5000],
  ])("from an event, %s", (_name, seconds, duration, target) => {
    expect(eventSeekTarget(seconds, duration)).toBe(target);
  });
});

describe("seek bar keys", () => {
  it.each<[string, number, Duration, ReturnType<typeof seekBarKeyAction>]>([
    ["ArrowRight", 10, 120, { kind: "seek", seconds: 15 }],
    ["ArrowLeft", 10, 120, { kind: "seek", seconds: 5 }],
    ["ArrowLeft", 3, 120, { kind: "seek", seconds: 0 }],
    ["ArrowRight", 118, 120, { kind: "seek", seconds: 120 }],
    ["ArrowRight", 0, null, null],
    [" ", 10, 120, { kind: "toggle" }],
    [" ", 0, null, { kind: "toggle" }],
    ["ArrowUp", 10, 120, null],
    ["Enter", 10, 120, null],
  ])("%j at %s of %s", (key, time, duration, action) => {
    expect(seekBarKeyAction(key, time, duration)).toEqual(action);
  });
});

describe("seek bar pointer", () => {
  const bar = { left: 100, width: 200 };
  it.each<[number, typeof bar, Duration, number | null]>([
    [200, bar, 60, 30],
    [100, bar, 60, 0],
    [40, bar, 60, 0],
    [900, bar, 60, 60],
    [200, { left: 100, width: 0 }, 60, null],
    [200, bar, null, null],
  ])("pressing at x %s", (x, rect, duration, target) => {
    expect(pointerSeekTarget(x, rect, duration)).toBe(target);
  });

  it.each<[number, Duration, { max: number; value: number; disabled: boolean }, number]>([
    [30.7, 61.9, { max: 61, value: 30, disabled: false }, 30.7 / 61.9],
    [0, null, { max: 0, value: 0, disabled: true }, 0],
    [12, Number.POSITIVE_INFINITY, { max: 0, value: 0, disabled: true }, 0],
    [70, 61.9, { max: 61, value: 61, disabled: false }, 1],
  ])("slider at %s of %s", (time, duration, values, played) => {
    expect(seekSliderValues(time, duration)).toEqual(values);
    expect(playedFraction(time, duration)).toBeCloseTo(played);
  });

  it("moves the played part in steps finer than a pixel, not with every frame's time", () => {
    const hour = 3600;
    // Frames a sixtieth of a second apart within one step (0.9 s of an hour) draw the same bar.
    const frames = Array.from({ length: 20 }, (_, i) => 1800.01 + i / 60);
    expect(new Set(frames.map((time) => playedFraction(time, hour))).size).toBe(1);
    // It moves on by one step, less than a pixel of a bar 3840 pixels wide.
    const moved = playedFraction(1800.01 + 0.9, hour) - playedFraction(1800.01, hour);
    expect(moved).toBeCloseTo(1 / PLAYED_STEPS, 10);
    expect(moved * 3840).toBeLessThan(1);
    expect(playedFraction(hour, hour)).toBe(1);
  });
});

describe("formatPlayerTime", () => {
  it.each<[number | null | undefined, string]>([
    [0, "0:00"],
    [9.99, "0:09"],
    [75, "1:15"],
    [4500, "75:00"],
    [36_000.5, "600:00"],
    [null, "--:--"],
    [undefined, "--:--"],
    [Number.NaN, "--:--"],
    [Number.POSITIVE_INFINITY, "--:--"],
    [-1, "--:--"],
  ])("%s → %s", (seconds, text) => {
    expect(formatPlayerTime(seconds)).toBe(text);
  });
});

describe("saving a copy", () => {
  it.each<[string, string, ReturnType<typeof saveCopyDialogOptions>]>([
    [
      "/rec/hearing.wav",
      "/home/ana/hearing.wav",
      { defaultPath: "/home/ana/hearing.wav", canCreateDirectories: true, filters: [{ name: "", extensions: ["wav"] }] },
    ],
    ["/rec/hearing", "/home/ana/hearing", { defaultPath: "/home/ana/hearing", canCreateDirectories: true }],
    ["/rec/.hearing", "/home/ana/.hearing", { defaultPath: "/home/ana/.hearing", canCreateDirectories: true }],
  ])("offers %j as the dialog asks", (media, proposed, options) => {
    expect(saveCopyDialogOptions(proposed, fileExtension(media))).toEqual(options);
  });
});

describe("followMedia", () => {
  const run = (events: MediaEvent[], from: PlayerState = initialPlayerState) => {
    let state = from;
    const announced = [];
    for (const event of events) {
      const next = followMedia(state, event);
      state = next.state;
      if (next.announce) announced.push(next.announce);
    }
    return { state, announced };
  };

  it.each<[string, MediaEvent[], PlayerState, Array<{ seconds: number; playing: boolean }>]>([
    [
      "metadata then play, frames and pause",
      [
        { type: "duration", duration: 90 },
        { type: "play", time: 0 },
        { type: "frame", time: 0.016 },
        { type: "timeUpdate", time: 0.25, paused: false },
        { type: "pause", time: 0.3 },
        { type: "frame", time: 0.31 },
      ],
      { playing: false, time: 0.25, duration: 90 },
      [
        { seconds: 0, playing: true },
        { seconds: 0.016, playing: true },
        { seconds: 0.25, playing: true },
        { seconds: 0.3, playing: false },
      ],
    ],
    [
      "the end returns to 0",
      [{ type: "play", time: 88 }, { type: "ended" }],
      { playing: false, time: 0, duration: 90 },
      [
        { seconds: 88, playing: true },
        { seconds: 0, playing: false },
      ],
    ],
    [
      "a seek event announces playing",
      [{ type: "eventSeek", time: 42 }],
      { playing: false, time: 42, duration: 90 },
      [{ seconds: 42, playing: true }],
    ],
    [
      "a bar seek keeps the playing state",
      [{ type: "barSeek", time: 42 }],
      { playing: false, time: 42, duration: 90 },
      [{ seconds: 42, playing: false }],
    ],
    [
      "a refused play stays paused",
      [{ type: "eventSeek", time: 5 }, { type: "playRefused" }],
      { playing: false, time: 5, duration: 90 },
      [{ seconds: 5, playing: true }],
    ],
    [
      "an unknown duration is null",
      [{ type: "duration", duration: Number.NaN }],
      { playing: false, time: 0, duration: null },
      [],
    ],
  ])("%s", (_name, events, state, announced) => {
    const result = run(events, { ...initialPlayerState, duration: 90 });
    expect(result).toEqual({ state, announced });
  });
});
