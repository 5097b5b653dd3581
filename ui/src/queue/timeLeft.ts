// The time-left estimate of a running transcription: a raw figure from the progress rate, smoothed
// so that it does not jump with every progress event, counted down between events and put in words.
// Time is always passed in (ms since the epoch), so the whole estimate is a pure step function.
import { t } from "../i18n";
import type { TranscriptionStage } from "./progressSteps";

/** Seconds left as estimated at the moment `at` (ms). */
export interface TimeLeftEstimate {
  seconds: number;
  at: number;
}

/** Too early to tell before this much progress or this many seconds of transcribing. */
const minimumPercent = 5;
const minimumSeconds = 15;
/** Longer than this (12 hours) is no useful estimate. */
const longestEstimateSeconds = 43_200;
/** How far each new raw estimate pulls the shown one. */
const smoothingWeight = 0.25;

/** Seconds left at the rate so far, or null while the rate says nothing useful. */
export function rawSecondsLeft(progress: number, transcribingSince: number, now: number): number | null {
  const elapsed = (now - transcribingSince) / 1000;
  if (progress < minimumPercent || progress >= 100 || elapsed < minimumSeconds || elapsed <= 0) return null;
  const rate = progress / elapsed;
  const left = (100 - progress) / rate;
  if (!Number.isFinite(left) || left > longestEstimateSeconds) return null;
  return Math.max(0, left);
}

/** The estimate counted down to `now`, never below zero. */
export function secondsLeftAt(estimate: TimeLeftEstimate, now: number): number {
  return Math.max(0, estimate.seconds - (now - estimate.at) / 1000);
}

/** Takes the first raw figure as it is and moves later ones a quarter of the way towards it. */
export function smoothEstimate(previous: TimeLeftEstimate | null, raw: number | null, now: number): TimeLeftEstimate | null {
  if (raw === null) return null;
  if (!previous) return { seconds: raw, at: now };
  const counted = secondsLeftAt(previous, now);
  return { seconds: counted + (raw - counted) * smoothingWeight, at: now };
}

/** What the estimate follows of the displayed job. */
export interface EstimatedJob {
  id: string;
  stage?: TranscriptionStage;
  progress: number;
  transcribingSince?: number;
}

/** The estimate kept for one displayed job and the start of its transcribing stage. */
export interface TimeLeftState {
  jobId: string;
  transcribingSince: number | undefined;
  estimate: TimeLeftEstimate | null;
}

/**
 * The next state after the job's progress, stage or start of transcribing changed at `now`.
 * Another job, or another start of transcribing, starts from no estimate.
 */
export function updateTimeLeft(state: TimeLeftState | null, job: EstimatedJob, now: number): TimeLeftState {
  const sameRun = state !== null && state.jobId === job.id && state.transcribingSince === job.transcribingSince;
  const previous = sameRun ? state.estimate : null;
  const raw =
    job.stage === "transcribing" && job.transcribingSince !== undefined
      ? rawSecondsLeft(job.progress, job.transcribingSince, now)
      : null;
  return { jobId: job.id, transcribingSince: job.transcribingSince, estimate: smoothEstimate(previous, raw, now) };
}

/** A number of seconds left in words, coarser the further away the end is. */
export function timeLeftText(seconds: number, locale?: string): string {
  if (seconds < 45) return t("progressRemainingLessThanMinute", undefined, locale);
  if (seconds < 90) return t("progressRemainingAboutMinute", undefined, locale);
  const minutes = seconds / 60;
  if (minutes < 10) return t("progressRemainingMinutes", { minutes: Math.round(minutes) }, locale);
  if (minutes < 57.5) return t("progressRemainingMinutes", { minutes: Math.round(minutes / 5) * 5 }, locale);
  const quarters = Math.round(minutes / 15);
  const hours = Math.floor(quarters / 4);
  const rest = (quarters % 4) * 15;
  const duration = rest === 0 ? `${hours} h` : `${hours} h ${rest} min`;
  return t("progressRemainingHours", { duration }, locale);
}

/**
 * The remaining-time text of a job at a clock tick: the estimate counted down to `now`, or, while
 * transcribing without one, that it is being estimated; null otherwise.
 */
export function remainingText(
  estimate: TimeLeftEstimate | null,
  stage: TranscriptionStage | undefined,
  now: number,
  locale?: string,
): string | null {
  if (estimate) return timeLeftText(secondsLeftAt(estimate, now), locale);
  return stage === "transcribing" ? t("progressEstimating", undefined, locale) : null;
}
