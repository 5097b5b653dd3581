// The record panel's elapsed time while a recording shows as running.

/** The elapsed time of a recording: minutes and seconds, each at least two digits (125:03). */
export function formatRecordElapsed(seconds: number): string {
  const whole = Math.max(0, Math.floor(seconds));
  const pad = (value: number) => String(value).padStart(2, "0");
  return `${pad(Math.floor(whole / 60))}:${pad(whole % 60)}`;
}

/** How often the elapsed time is recomputed while recording. */
export const RECORD_ELAPSED_REFRESH_MS = 500;

/** Whole seconds since the recording showed as started. */
export function recordElapsedSeconds(startedAt: number, now: number): number {
  return Math.max(0, Math.floor((now - startedAt) / 1000));
}

/**
 * Counts while a recording shows as running, from `startedAt` (the backend's start when known, else
 * now); the answer stops the count and sets it back to 0.
 */
export function runRecordElapsed(onElapsed: (seconds: number) => void, now: () => number = Date.now, startedAt: number = now()): () => void {
  onElapsed(recordElapsedSeconds(startedAt, now()));
  const timer = setInterval(() => onElapsed(recordElapsedSeconds(startedAt, now())), RECORD_ELAPSED_REFRESH_MS);
  return () => {
    clearInterval(timer);
    onElapsed(0);
  };
}
