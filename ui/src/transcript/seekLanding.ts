// Checks that a seek the user asked for ends, and lands where it was asked, and tells the player
// when to ask again. WebKitGTK's media engine at times never ends a seek (the element stays
// "seeking", paused or not), and at times lands a seek in a long Ogg (Opus or Vorbis) file far
// from the asked time, since it searches such a file for the time, and plays on from there. So,
// for a moment after each seek, the element's time must lie between the asked time and that time
// plus what has played since. A seek asked again while the engine still seeks to that very time
// would not reach the media, so a paused seek that does not end is asked again a millisecond past
// its time, then at it, in turns; while the element plays, the stall watch (stallWatch.ts) brings
// such a seek back, and this check waits for it.

/** How far from the asked time (before it, or past what has played since) a time counts as off. */
export const LANDING_TOLERANCE_SECONDS = 1;
/** How long after a seek ends its time is still checked: the engine may report the asked time first. */
export const LANDING_WATCH_MS = 3000;
/** How long a seek may take before it is asked again: a far seek in a long file takes a moment. */
export const LANDING_SEEKING_MS = 5000;
/** How often one seek is asked again before the player leaves the element where it is. */
export const LANDING_TRIES = 3;
/** How far past the asked time a seek that did not end is asked again, in seconds. */
export const LANDING_NUDGE_STEP = 0.001;

/** A seek being checked: the asked time, since when the element seeks or since it landed, and the seeks asked again. */
export interface SeekLanding {
  target: number;
  seekingSince: number | null;
  landedAt: number | null;
  tries: number;
}

/** What the element says at one look. */
export interface LandingSample {
  time: number;
  seeking: boolean;
  paused: boolean;
  /** The playback rate: all the time since the landing counts as played at it (a pause only loosens the check). */
  rate: number;
  now: number;
}

export interface LandingStep {
  /** The seek still checked, or null once it landed (or was given up). */
  landing: SeekLanding | null;
  /** The time to seek the element to now, or null to leave it be. */
  seekTo: number | null;
}

/** A seek to `target` just asked for, to be checked. */
export function seekAsked(target: number): SeekLanding {
  return { target, seekingSince: null, landedAt: null, tries: 0 };
}

function askAgain(landing: SeekLanding, seekTo: number): LandingStep {
  if (landing.tries >= LANDING_TRIES) return { landing: null, seekTo: null };
  return { landing: { ...landing, seekingSince: null, landedAt: null, tries: landing.tries + 1 }, seekTo };
}

export function watchLanding(landing: SeekLanding | null, sample: LandingSample): LandingStep {
  if (landing === null) return { landing: null, seekTo: null };
  if (sample.seeking) {
    const seekingSince = sample.paused ? (landing.seekingSince ?? sample.now) : null;
    if (seekingSince === null) return { landing: { ...landing, seekingSince, landedAt: null }, seekTo: null };
    if (sample.now - seekingSince < LANDING_SEEKING_MS) return { landing: { ...landing, seekingSince, landedAt: null }, seekTo: null };
    return askAgain(landing, landing.tries % 2 === 0 ? landing.target + LANDING_NUDGE_STEP : landing.target);
  }
  const landedAt = landing.landedAt ?? sample.now;
  const since = sample.now - landedAt;
  const played = (since / 1000) * sample.rate;
  const off =
    sample.time < landing.target - LANDING_TOLERANCE_SECONDS || sample.time > landing.target + played + LANDING_TOLERANCE_SECONDS;
  if (off) return askAgain(landing, landing.target);
  if (since >= LANDING_WATCH_MS) return { landing: null, seekTo: null };
  return { landing: { ...landing, seekingSince: null, landedAt }, seekTo: null };
}
