// The media player's rules without the media element: the playback speeds and their cycle, where
// a seek lands, what the seek bar's keys and pointer do, how times read, what a saved copy is
// offered as, and how the player's state follows the media element's events.
import { t } from "../i18n";
import type { PlayerTimeDetail } from "../components/playerEvents";
import { fileExtension } from "../projects/paths";

// ---- playback speed ----

export const PLAYBACK_RATES = [1, 1.5, 2] as const;
export type PlaybackRate = (typeof PLAYBACK_RATES)[number];

export function isPlaybackRate(value: unknown): value is PlaybackRate {
  return (PLAYBACK_RATES as readonly unknown[]).includes(value);
}

/**
 * The speed a stored setting plays at. Anything but 1, 1.5 or 2 plays at 1 and `rewrite` says
 * that the setting must be written back as 1.
 */
export function storedPlaybackRate(stored: unknown): { rate: PlaybackRate; rewrite: boolean } {
  return isPlaybackRate(stored) ? { rate: stored, rewrite: false } : { rate: 1, rewrite: true };
}

/** 1 → 1.5 → 2 → 1. */
export function nextPlaybackRate(rate: PlaybackRate): PlaybackRate {
  const index = PLAYBACK_RATES.indexOf(rate);
  return PLAYBACK_RATES[(index + 1) % PLAYBACK_RATES.length];
}

/** What the speed button shows: "1×", "1.5×", "2×". */
export function playbackRateText(rate: PlaybackRate): string {
  return `${rate}×`;
}

/** The speed button's label and tooltip. */
export function playbackRateLabel(rate: PlaybackRate, locale?: string): string {
  return t("playbackRateControl", { rate: playbackRateText(rate) }, locale);
}

// ---- loading ----

/**
 * Ogg media (Opus, Vorbis) are read whole as they open. The desktop window's engine reads an Ogg
 * file that it reads as a stream by searching it for each seek, and lands seconds to minutes
 * away or not at all; with the file read whole it seeks where asked. The rest load only what
 * they need: a long recording of wide audio is gigabytes.
 */
const READ_WHOLE_EXTENSIONS = new Set(["ogg", "oga", "opus", "opic"]);

/** The media element's preload for the media at `path`. */
export function mediaPreload(path: string): "auto" | "metadata" {
  return READ_WHOLE_EXTENSIONS.has(fileExtension(path)?.toLowerCase() ?? "") ? "auto" : "metadata";
}

// ---- seeking ----

/** Seconds the seek bar's arrow keys move. */
export const KEYBOARD_SEEK_SECONDS = 5;

/** The media's duration in seconds; null while it is not known. */
export type Duration = number | null;

/** Seeking from the bar needs a known, finite duration above 0. */
export function isSeekable(duration: Duration): duration is number {
  return duration !== null && Number.isFinite(duration) && duration > 0;
}

const clamp = (value: number, min: number, max: number) => Math.min(max, Math.max(min, value));

/** Where a seek from the bar lands: clamped to [0, duration]; null when the media is not seekable. */
export function barSeekTarget(seconds: number, duration: Duration): number | null {
  if (!isSeekable(duration) || Number.isNaN(seconds)) return null;
  return clamp(seconds, 0, duration);
}

/**
 * Where a seek event lands: clamped to [0, duration], without an upper bound while the duration
 * is unknown (the element then decides whether it can go there).
 */
export function eventSeekTarget(seconds: number, duration: Duration): number {
  const upper = duration === null || Number.isNaN(duration) ? Number.POSITIVE_INFINITY : Math.max(0, duration);
  return clamp(seconds, 0, upper);
}

export type SeekBarKeyAction = { kind: "seek"; seconds: number } | { kind: "toggle" } | null;

/**
 * What a key does with the focus on the seek bar: the arrows move 5 seconds, Space plays or
 * pauses (the bar consumes it, so the window's Space handling does not toggle a second time).
 */
export function seekBarKeyAction(key: string, time: number, duration: Duration): SeekBarKeyAction {
  if (key === " " || key === "Spacebar") return { kind: "toggle" };
  const step = key === "ArrowRight" ? KEYBOARD_SEEK_SECONDS : key === "ArrowLeft" ? -KEYBOARD_SEEK_SECONDS : 0;
  if (step === 0) return null;
  const seconds = barSeekTarget(time + step, duration);
  return seconds === null ? null : { kind: "seek", seconds };
}

/** The pressed fraction of the bar's width, clamped to 0..1; null for a bar without width. */
export function pointerFraction(clientX: number, barLeft: number, barWidth: number): number | null {
  if (!(barWidth > 0)) return null;
  return clamp((clientX - barLeft) / barWidth, 0, 1);
}

/** Where pressing (or dragging the captured pointer) on the bar seeks to; null when it does nothing. */
export function pointerSeekTarget(clientX: number, bar: { left: number; width: number }, duration: Duration): number | null {
  const fraction = pointerFraction(clientX, bar.left, bar.width);
  return fraction === null ? null : barSeekTarget(fraction * (duration ?? 0), duration);
}

/** The slider's range and value in whole seconds; a bar that cannot seek has a maximum of 0. */
export function seekSliderValues(time: number, duration: Duration): { max: number; value: number; disabled: boolean } {
  const seekable = isSeekable(duration);
  const max = seekable ? Math.floor(duration) : 0;
  const value = Number.isFinite(time) ? clamp(Math.floor(time), 0, max) : 0;
  return { max, value, disabled: !seekable };
}

/**
 * How finely the bar shows the played part: finer than a pixel of any bar on a screen. The time
 * moves on every display frame while playing, but the bar is drawn again only when its played part
 * moves by a step: in an hour of media that is about once a second, not sixty times, each of which
 * cost the page a layout and a paint.
 */
export const PLAYED_STEPS = 4000;

/** The played part of the bar, 0..1, in steps of 1 / PLAYED_STEPS. */
export function playedFraction(time: number, duration: Duration): number {
  return isSeekable(duration) && Number.isFinite(time) ? Math.round(clamp(time / duration, 0, 1) * PLAYED_STEPS) / PLAYED_STEPS : 0;
}

// ---- time display ----

/** Whole seconds as M:SS (minutes not padded, "75:00" for 75 minutes); "--:--" when unknown or negative. */
export function formatPlayerTime(seconds: number | null | undefined): string {
  if (seconds == null || !Number.isFinite(seconds) || seconds < 0) return "--:--";
  const whole = Math.floor(seconds);
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}

// ---- saving a copy ----

export interface SaveCopyDialogOptions {
  defaultPath: string;
  canCreateDirectories: true;
  filters?: Array<{ name: string; extensions: string[] }>;
}

/** The save dialog for a copy of the media: one unnamed filter for the extension, when there is one. */
export function saveCopyDialogOptions(defaultPath: string, extension: string | null): SaveCopyDialogOptions {
  const options: SaveCopyDialogOptions = { defaultPath, canCreateDirectories: true };
  if (extension) options.filters = [{ name: "", extensions: [extension] }];
  return options;
}

// ---- following the media element ----

export interface PlayerState {
  playing: boolean;
  /** Current position in seconds. */
  time: number;
  duration: Duration;
}

export const initialPlayerState: PlayerState = { playing: false, time: 0, duration: null };

/** What the media element (or the player's own actions on it) reports. */
export type MediaEvent =
  | { type: "timeUpdate"; time: number; paused: boolean }
  /** A display frame while playing: listeners move smoothly between the element's time updates. */
  | { type: "frame"; time: number }
  /** Metadata loaded or the duration changed; NaN while unknown. */
  | { type: "duration"; duration: number }
  | { type: "play"; time: number }
  | { type: "pause"; time: number }
  | { type: "ended" }
  /** The element refused to play (the media cannot be played). */
  | { type: "playRefused" }
  /** The bar moved the element to a position. */
  | { type: "barSeek"; time: number }
  /** A seek event moved the element to a position; playback starts from there. */
  | { type: "eventSeek"; time: number };

export interface PlayerStep {
  state: PlayerState;
  /** The "zuvo:player-time" detail to send, if any. */
  announce: PlayerTimeDetail | null;
}

/** The player's next state and announcement for an event of its media element. */
export function followMedia(state: PlayerState, event: MediaEvent): PlayerStep {
  switch (event.type) {
    case "timeUpdate":
      return step({ ...state, time: event.time }, { seconds: event.time, playing: !event.paused });
    case "frame":
      return state.playing ? step({ ...state, time: event.time }, { seconds: event.time, playing: true }) : step(state, null);
    case "duration":
      return step({ ...state, duration: Number.isNaN(event.duration) ? null : event.duration }, null);
    case "play":
      return step({ ...state, playing: true }, { seconds: event.time, playing: true });
    case "pause":
      return step({ ...state, playing: false }, { seconds: event.time, playing: false });
    case "ended":
      // The bar returns to the start; playing again starts from the beginning.
      return step({ ...state, playing: false, time: 0 }, { seconds: 0, playing: false });
    case "playRefused":
      return step({ ...state, playing: false }, null);
    case "barSeek":
      return step({ ...state, time: event.time }, { seconds: event.time, playing: state.playing });
    case "eventSeek":
      return step({ ...state, time: event.time }, { seconds: event.time, playing: true });
  }
}

const step = (state: PlayerState, announce: PlayerTimeDetail | null): PlayerStep => ({ state, announce });
