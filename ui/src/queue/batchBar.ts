// The arithmetic and texts of the batch bar: the progress of a multi-file run and, after it,
// the summary of what the run did.
import { t } from "../i18n";

/** The part of a run's batch state that the bar shows. */
export interface BatchProgress {
  total: number;
  done: number;
  secondsPerFile: number | null;
}

/** The part of a finished run's summary that the bar shows. */
export interface BatchSummaryCounts {
  total: number;
  seconds: number;
  exported: number;
  skipped: number;
  fallback: number;
  failed: number;
}

/** Width in percent of the batch bar; a sliver stays visible before the first file is done. */
export function batchBarWidth(batch: BatchProgress): number {
  return Math.max(2, (batch.done / batch.total) * 100);
}

/** Whole minutes left at the mean time per file so far; null before the first file is done. */
export function batchMinutesLeft(batch: BatchProgress): number | null {
  if (batch.secondsPerFile === null) return null;
  return Math.max(1, Math.round(((batch.total - batch.done) * batch.secondsPerFile) / 60));
}

/** "2 of 5", and once the pace is known " · about 4 min left". */
export function batchProgressText(batch: BatchProgress, locale?: string): string {
  const progress = t("batchProgress", { done: batch.done, total: batch.total }, locale);
  const minutes = batchMinutesLeft(batch);
  return minutes === null ? progress : `${progress} · ${t("batchTimeLeft", { minutes }, locale)}`;
}

export function batchSummaryHeadline(summary: BatchSummaryCounts, locale?: string): string {
  const minutes = Math.max(1, Math.round(summary.seconds / 60));
  return t("batchFinishedHeadline", { total: summary.total, minutes }, locale);
}

/**
 * The automatic-export counts of the run, or, when nothing was exported automatically,
 * the number of files the run transcribed.
 */
export function batchSummaryCountsText(summary: BatchSummaryCounts, transcribed: number, locale?: string): string {
  const { exported, skipped, fallback, failed } = summary;
  if (exported + skipped + fallback + failed === 0) return t("batchFinishedFiles", { count: transcribed }, locale);
  const parts = [t("batchCountExported", { count: exported }, locale)];
  if (skipped > 0) parts.push(t("batchCountSkipped", { count: skipped }, locale));
  if (fallback > 0) parts.push(t("batchCountFallback", { count: fallback }, locale));
  if (failed > 0) parts.push(t("batchCountFailed", { count: failed }, locale));
  return parts.join(", ");
}

/** One line of the summary's details: the job's name and what happened to its export. */
export function batchExceptionLine(exception: { name: string; detail: string }): string {
  return `${exception.name} · ${exception.detail}`;
}
