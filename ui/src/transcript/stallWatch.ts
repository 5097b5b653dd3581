// Notices a media element that says it plays while its time stands still, and tells the player
// when to seek it again where it stands. WebKitGTK's media engine at times stops after a seek
// (or on the first play after a seek) with the element still "playing": no event comes, and only
// a new seek brings it back. A slow source that really waits for data is not cut short for good:
// each nudge that did not help waits twice as long before the next.

/** How long the time may stand while the element plays before the first nudge. */
export const STALL_FIRST_NUDGE_MS = 1500;
/** How long a seek may take before the first nudge: a far seek in a long file takes a moment. */
export const STALL_SEEKING_NUDGE_MS = 5000;
/** The longest wait between two nudges of one stall. */
export const STALL_LONGEST_WAIT_MS = 12_000;

/** What the element says at one look: its time, whether it means to play and is seeking, and when it was looked at. */
export interface ProgressSample {
  time: number;
  playing: boolean;
  seeking: boolean;
  now: number;
}

/** The time that stands, since when, and how long until the next nudge. */
export interface StallWatch {
  time: number;
  since: number;
  wait: number;
}

export interface StallStep {
  watch: StallWatch | null;
  /** The position to seek the element to again, or null to leave it be. */
  nudgeAt: number | null;
}

export function watchProgress(watch: StallWatch | null, sample: ProgressSample): StallStep {
  if (!sample.playing) return { watch: null, nudgeAt: null };
  if (watch === null || sample.time !== watch.time) {
    const wait = sample.seeking ? STALL_SEEKING_NUDGE_MS : STALL_FIRST_NUDGE_MS;
    return { watch: { time: sample.time, since: sample.now, wait }, nudgeAt: null };
  }
  if (sample.now - watch.since < watch.wait) return { watch, nudgeAt: null };
  return {
    watch: { time: watch.time, since: sample.now, wait: Math.min(watch.wait * 2, STALL_LONGEST_WAIT_MS) },
    nudgeAt: watch.time,
  };
}
