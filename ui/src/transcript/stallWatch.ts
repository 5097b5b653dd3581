// Notices a media element that says it plays, and has the data to play, while its time stands
// still, and tells the player when to seek it again. WebKitGTK's media engine at times stops so
// after a seek or a first play: "playing", ready, and no event comes; a new seek brings it back.
// The engine takes a seek to the very time it stands at as done without asking the media, so the
// nudges take turns: a millisecond past where it stands, then back there.
//
// Only an element that truly stands is nudged: one that seeks is on its way (a nudge would start
// its seek again), and one without the data to play on waits for it. Neither counts as standing,
// and a nudge that did not help waits twice as long before the next, so a slow source is not
// cut short for good. The engine at times stands saying it lacks data (HAVE_CURRENT_DATA) while
// what follows is already buffered: that element stands too. When two nudges did not help, the
// third pauses the element and plays it again (its output starts afresh; on a busy machine the
// engine at times stood ready, with the whole file buffered, through every seek).

/** How long the time may stand, while the element plays with data to play, before the first nudge. */
export const STALL_FIRST_NUDGE_MS = 1500;
/** The longest wait between two nudges of one stall. */
export const STALL_LONGEST_WAIT_MS = 12_000;
/** How far past the standing time a nudge seeks, in seconds; a time within twice that still stands. */
export const STALL_NUDGE_STEP = 0.001;
/** The element's readyState from which it has the data to play on (HAVE_FUTURE_DATA). */
export const READY_TO_PLAY_ON = 3;
/** How much buffered media past the standing time (or the media's end) also counts as data to play on, in seconds. */
export const BUFFERED_TO_PLAY_ON = 2;

/** What the element says at one look: its time, whether it means to play, seeks, has data to play, and when it was looked at. */
export interface ProgressSample {
  time: number;
  playing: boolean;
  seeking: boolean;
  readyState: number;
  /** Seconds of media buffered from `time` on without a gap (Infinity when that reaches the end). */
  bufferedAhead: number;
  now: number;
}

/** The time that stands, since when it stood ready to play on, how long until the next nudge and how many were made. */
export interface StallWatch {
  time: number;
  since: number;
  wait: number;
  nudges: number;
}

export interface StallStep {
  watch: StallWatch | null;
  /** The position to seek the element to now, or null to leave it be. */
  nudgeAt: number | null;
  /** Whether to pause the element and play it again now. */
  replay: boolean;
}

export function watchProgress(watch: StallWatch | null, sample: ProgressSample): StallStep {
  if (!sample.playing) return { watch: null, nudgeAt: null, replay: false };
  if (watch === null || Math.abs(sample.time - watch.time) > 2 * STALL_NUDGE_STEP)
    return { watch: { time: sample.time, since: sample.now, wait: STALL_FIRST_NUDGE_MS, nudges: 0 }, nudgeAt: null, replay: false };
  // On its way (a nudge's own seek included) or waiting for data: its wait starts again once it stands ready.
  const hasData = sample.readyState >= READY_TO_PLAY_ON || sample.bufferedAhead >= BUFFERED_TO_PLAY_ON;
  if (sample.seeking || !hasData) return { watch: { ...watch, since: sample.now }, nudgeAt: null, replay: false };
  if (sample.now - watch.since < watch.wait) return { watch, nudgeAt: null, replay: false };
  const next = { ...watch, since: sample.now, wait: Math.min(watch.wait * 2, STALL_LONGEST_WAIT_MS), nudges: watch.nudges + 1 };
  const turn = watch.nudges % 3;
  if (turn === 2) return { watch: next, nudgeAt: null, replay: true };
  return { watch: next, nudgeAt: turn === 0 ? watch.time + STALL_NUDGE_STEP : watch.time, replay: false };
}

/** How near the media's end a buffered range may stop and still count as reaching it, in seconds. */
const BUFFERED_END_SLACK = 0.05;

/** The seconds buffered from `time` on without a gap, Infinity when they reach the media's end. */
export function bufferedAhead(ranges: TimeRanges, time: number, duration: number): number {
  for (let i = 0; i < ranges.length; i++) {
    if (ranges.start(i) > time || ranges.end(i) < time) continue;
    return ranges.end(i) >= duration - BUFFERED_END_SLACK ? Infinity : ranges.end(i) - time;
  }
  return 0;
}
