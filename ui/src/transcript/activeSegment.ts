// The segment being played at a playback position. Segments are timed in hundredths of a second,
// the player in seconds. The active segment is the one before the first segment that starts later
// than the position, unless the position is past that segment's stop (a gap between lines).
// Transcripts of several hours have thousands of segments and the player reports its position on
// every display frame, so the lookup is a binary search over a table built once per segment list.

interface Timed {
  start: number;
  stop: number;
}

/** A segment's start as a number to compare; a missing or broken start counts as 0. */
const startOf = (segment: Timed): number => (Number.isFinite(segment.start) ? segment.start : 0);

/**
 * The lookup table of a segment list: for each position, the latest start up to it. It never
 * decreases, so "the first segment that starts later than t" is found by binary search even when
 * the list is not in time order.
 */
export interface SegmentTimeline {
  readonly latestStart: Float64Array;
}

export function buildTimeline(segments: readonly Timed[]): SegmentTimeline {
  const latestStart = new Float64Array(segments.length);
  let latest = Number.NEGATIVE_INFINITY;
  segments.forEach((segment, index) => {
    latest = Math.max(latest, startOf(segment));
    latestStart[index] = latest;
  });
  return { latestStart };
}

/**
 * A player position in hundredths of a second. Rounded to a thousandth of a hundredth so that a
 * line's own start, sent to the player as start / 100, reads back as exactly that start
 * (0.29 × 100 is 28.999… in binary arithmetic).
 */
export function secondsToHundredths(seconds: number): number {
  return Math.round(seconds * 100_000) / 1000;
}

/** The index of the segment active at a position in hundredths, or -1 for none. */
export function activeSegmentAt(segments: readonly Timed[], timeline: SegmentTimeline, hundredths: number): number {
  if (!Number.isFinite(hundredths)) return -1;
  const { latestStart } = timeline;
  // First position whose latest start is later than the time.
  let low = 0;
  let high = Math.min(latestStart.length, segments.length);
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (latestStart[middle] > hundredths) high = middle;
    else low = middle + 1;
  }
  const index = low - 1;
  if (index < 0) return -1;
  const stop = segments[index].stop;
  if (Number.isFinite(stop) && stop !== 0 && hundredths > stop) return -1;
  return index;
}

/** The index of the segment active at a player position in seconds, or -1 for none. */
export function activeSegmentForSeconds(segments: readonly Timed[], timeline: SegmentTimeline, seconds: number): number {
  return activeSegmentAt(segments, timeline, secondsToHundredths(seconds));
}
