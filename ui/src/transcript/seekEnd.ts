// Checks that a seek the user asked for ends, and tells the player when to ask for it again.
// WebKitGTK's media engine at times never ends a seek: the element stays "seeking", paused or
// playing, with no data coming. A seek counts as stuck only when it has taken a while and no data
// has arrived for a while: one still reading is on its way, and asking again would start it over.
// A seek asked again at the very time the engine already seeks to would not reach the media, so
// the tries take turns: a millisecond past the asked time, a moment before it (the engine then
// reads from elsewhere), then the time itself. Where a seek lands is the engine's: some formats
// land at the keyframe before the asked time, and asking again would only walk back from there.
// Only a seek the engine dropped is asked again once it ended: at times (a Play right after a
// seek in a file barely opened) it plays on from where it stood, far from any keyframe of the
// asked time.

/** How long a seek may take before it can count as stuck: a far seek in a long file takes a moment. */
export const SEEK_PATIENCE_MS = 5000;
/** How long no data may have arrived, as well, for a seek to count as stuck. */
export const SEEK_QUIET_MS = 3000;
/** How often one seek is asked again before the player leaves the element be. */
export const SEEK_TRIES = 3;
/** How far past the asked time the first try asks, in seconds. */
export const SEEK_NUDGE_STEP = 0.001;
/** How far before the asked time the second try asks, in seconds. */
export const SEEK_EARLIER_SECONDS = 0.5;
/** How far from the asked time an ended seek must be to count as dropped: more than keyframes lie apart. */
export const SEEK_DROPPED_SECONDS = 10;

/** A seek being checked: the asked time, since when it (or its last try) was asked, and the tries made. */
export interface SeekWatch {
  target: number;
  since: number;
  tries: number;
}

/** What the element says at one look: its time, whether it still seeks, when data last arrived, and when it was looked at. */
export interface SeekSample {
  time: number;
  seeking: boolean;
  lastData: number;
  now: number;
}

export interface SeekStep {
  /** The seek still checked, or null once it ended (or was given up). */
  watch: SeekWatch | null;
  /** The time to seek the element to now, or null to leave it be. */
  seekTo: number | null;
}

/** A seek to `target`, asked for at `now`. */
export function seekAsked(target: number, now: number): SeekWatch {
  return { target, since: now, tries: 0 };
}

export function watchSeek(watch: SeekWatch | null, sample: SeekSample): SeekStep {
  if (watch === null) return { watch: null, seekTo: null };
  if (!sample.seeking) {
    const dropped = Math.abs(sample.time - watch.target) > SEEK_DROPPED_SECONDS && watch.tries < SEEK_TRIES;
    return dropped ? { watch: { ...watch, since: sample.now, tries: watch.tries + 1 }, seekTo: watch.target } : { watch: null, seekTo: null };
  }
  const stuck = sample.now - watch.since >= SEEK_PATIENCE_MS && sample.now - sample.lastData >= SEEK_QUIET_MS;
  if (!stuck) return { watch, seekTo: null };
  if (watch.tries >= SEEK_TRIES) return { watch: null, seekTo: null };
  const tries = [watch.target + SEEK_NUDGE_STEP, Math.max(0, watch.target - SEEK_EARLIER_SECONDS), watch.target];
  return { watch: { ...watch, since: sample.now, tries: watch.tries + 1 }, seekTo: tries[watch.tries] };
}
