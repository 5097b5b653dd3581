// Notices a media element that says it plays while its time stands still, and tells the player
// when to seek it again. WebKitGTK's media engine at times stops after a seek (or on the first
// play after a seek) with the element still "playing" and ready: no event comes, and a new seek
// brings it back. The engine takes a seek to the very time it stands at as done without asking
// the media, so the nudges take turns: a millisecond past where it stands, then back there. (A
// pause and play between them was tried: on Ogg Opus, whose seeks search the file, it kept seeks
// from ever ending.) A slow source that really waits for data is not cut short for good: each
// nudge that did not help waits twice as long before the next.

/** How long the time may stand while the element plays before the first nudge. */
export const STALL_FIRST_NUDGE_MS = 1500;
/** How long a seek may take before the first nudge: a far seek in a long file takes a moment. */
export const STALL_SEEKING_NUDGE_MS = 5000;
/** The longest wait between two nudges of one stall. */
export const STALL_LONGEST_WAIT_MS = 12_000;
/** How far past the standing time a nudge seeks, in seconds; a time within twice that still stands. */
export const STALL_NUDGE_STEP = 0.001;

/** What the element says at one look: its time, whether it means to play and is seeking, and when it was looked at. */
export interface ProgressSample {
  time: number;
  playing: boolean;
  seeking: boolean;
  now: number;
}

/** The time that stands, since when, how long until the next nudge and how many were made. */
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
}

export function watchProgress(watch: StallWatch | null, sample: ProgressSample): StallStep {
  if (!sample.playing) return { watch: null, nudgeAt: null };
  if (watch === null || Math.abs(sample.time - watch.time) > 2 * STALL_NUDGE_STEP) {
    const wait = sample.seeking ? STALL_SEEKING_NUDGE_MS : STALL_FIRST_NUDGE_MS;
    return { watch: { time: sample.time, since: sample.now, wait, nudges: 0 }, nudgeAt: null };
  }
  if (sample.now - watch.since < watch.wait) return { watch, nudgeAt: null };
  return {
    watch: { ...watch, since: sample.now, wait: Math.min(watch.wait * 2, STALL_LONGEST_WAIT_MS), nudges: watch.nudges + 1 },
    nudgeAt: watch.nudges % 2 === 0 ? watch.time + STALL_NUDGE_STEP : watch.time,
  };
}
