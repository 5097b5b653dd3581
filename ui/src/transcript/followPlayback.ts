// Following the playback in the transcript list: while following, the list keeps the line being
// played (or, while the job runs, the end) in view; the user's own scrolling stops that and, while
// the player plays, offers "Jump to playing" for 3 seconds after the last manual scroll. Time is
// passed in, so the machine runs the same under a test clock.
import { isTextEntry, type KeyTarget } from "./playbackKeys";

/** How long the jump button stays offered after the last manual scroll. */
export const JUMP_OFFER_MS = 3000;
/** While the job runs, scrolling this close to the bottom turns following on again. */
export const RESUME_FOLLOW_DISTANCE_PX = 96;

export interface FollowState {
  following: boolean;
  /** From the player's last time event. */
  playing: boolean;
  jumpOffered: boolean;
  /** When the jump offer lapses (ms on the injected clock); null when nothing is pending. */
  jumpOfferEndsAt: number | null;
}

export const initialFollowState: FollowState = { following: true, playing: false, jumpOffered: false, jumpOfferEndsAt: null };

export type FollowEvent =
  /** A "zuvo:player-time" event with a finite position. */
  | { type: "playerTime"; playing: boolean }
  /** Wheel, touch movement, a press on the scrolling area itself or a scrolling key (see isManualScrollKey). */
  | { type: "manualScroll"; now: number }
  /** The timer set for `jumpOfferEndsAt` fired. */
  | { type: "timer"; now: number }
  /** The area scrolled; `distanceFromBottom` in pixels. */
  | { type: "scrolled"; distanceFromBottom: number; running: boolean }
  | { type: "jumpClicked" }
  | { type: "jobChanged" };

const withdrawn = { jumpOffered: false, jumpOfferEndsAt: null } as const;

export function followReducer(state: FollowState, event: FollowEvent): FollowState {
  switch (event.type) {
    case "playerTime":
      return event.playing ? { ...state, playing: true } : { ...state, playing: false, ...withdrawn };
    case "manualScroll":
      return state.playing
        ? { ...state, following: false, jumpOffered: true, jumpOfferEndsAt: event.now + JUMP_OFFER_MS }
        : { ...state, following: false };
    case "timer":
      return state.jumpOfferEndsAt !== null && event.now >= state.jumpOfferEndsAt ? { ...state, ...withdrawn } : state;
    case "scrolled":
      return event.running && !state.following && event.distanceFromBottom <= RESUME_FOLLOW_DISTANCE_PX
        ? { ...state, following: true }
        : state;
    case "jumpClicked":
      return { ...state, following: true, ...withdrawn };
    case "jobChanged":
      return initialFollowState;
  }
}

/** "Jump to playing" shows while the player plays, the offer stands, following is off, a line is active and the transcript tab is shown. */
export function showsJumpButton(state: FollowState, activeIndex: number, tab: string): boolean {
  return state.playing && state.jumpOffered && !state.following && activeIndex >= 0 && tab === "transcript";
}

const SCROLL_KEYS = new Set(["ArrowUp", "ArrowDown", "PageUp", "PageDown", "Home", "End"]);

/**
 * Whether a key scrolls the transcript by hand: a scrolling key pressed with the focus inside the
 * scrolling area or on no element at all (the page body), and not in a text field.
 */
export function isManualScrollKey(key: string, focus: KeyTarget | null, focusInsideArea: boolean): boolean {
  if (!SCROLL_KEYS.has(key) || isTextEntry(focus)) return false;
  const nowhere = focus === null || focus.tagName?.toUpperCase() === "BODY";
  return nowhere || focusInsideArea;
}

/**
 * The row to centre: the active segment's position in the shown rows, while following and not
 * editing; null when nothing is to be scrolled.
 */
export function rowToCentre(state: FollowState, editing: boolean, activeRow: number): number | null {
  return state.following && !editing && activeRow >= 0 ? activeRow : null;
}

/** While the job runs: the last row, to align to the bottom as segments arrive; null otherwise. */
export function rowToFollowEnd(state: FollowState, editing: boolean, running: boolean, rowCount: number): number | null {
  return running && state.following && !editing && rowCount > 0 ? rowCount - 1 : null;
}

/**
 * The position of a segment among the shown rows (segment indices in ascending order), or -1 when
 * the filter hides it.
 */
export function rowOfSegment(rowIndices: readonly number[], segmentIndex: number): number {
  let low = 0;
  let high = rowIndices.length;
  while (low < high) {
    const middle = (low + high) >>> 1;
    if (rowIndices[middle] < segmentIndex) low = middle + 1;
    else high = middle;
  }
  return low < rowIndices.length && rowIndices[low] === segmentIndex ? low : -1;
}
