// What the recording's controls say while the disk refuses its audio: how much more the memory
// can hold, counted down from what the backend last told, and how much is lost.
import type { StorageWarning } from "./runningRecording";

/** How often the memory's room is counted down on screen. */
export const STORAGE_COUNTDOWN_MS = 1000;

/** Seconds of audio the memory can still hold at `now`, a started second counted whole. */
export function holdSecondsLeft(warning: StorageWarning, now: number): number {
  const elapsed = Math.max(0, now - warning.toldAt) / 1000;
  return Math.max(0, Math.ceil(warning.storage.canHoldSeconds - elapsed));
}

/** Whether audio is lost now or was lost already: once the memory is full, or as the backend says. */
export function losesAudio(warning: StorageWarning, now: number): boolean {
  return warning.storage.lostSeconds > 0 || holdSecondsLeft(warning, now) === 0;
}

/**
 * A stretch of audio in whole units, as "45 s", "4 min 05 s" or "2 h 07 min" (the symbols read the
 * same in every language the page speaks).
 */
export function formatAudioSpan(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  const pad = (value: number) => String(value).padStart(2, "0");
  if (whole < 60) return `${whole} s`;
  if (whole < 3600) return `${Math.floor(whole / 60)} min ${pad(whole % 60)} s`;
  return `${Math.floor(whole / 3600)} h ${pad(Math.floor((whole % 3600) / 60))} min`;
}
