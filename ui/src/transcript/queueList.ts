// What the queue list beside the transcript says about each job: the heading, every row's status
// line with its tone, and the width of the running row's progress bar.
import { t } from "../i18n";
import { classifyTranscriptionError, errorKindMessages } from "../queue/transcriptionErrors";
import { progressBarWidth, stageLabel } from "../queue/progressSteps";
import type { BatchProgressState, JobExportResult, TranscriptionJob } from "../queue/queueState";

/** "Files · 2 of 5" while a batch runs, else "Files · 3" with the number of jobs. */
export function queueHeading(jobCount: number, batch: Pick<BatchProgressState, "done" | "total"> | null, locale?: string): string {
  const count = batch ? t("batchProgress", { done: batch.done, total: batch.total }, locale) : String(jobCount);
  return `${t("files", undefined, locale)} · ${count}`;
}

/** A format as an exported file's ending: ".txt" for the plain text format, else its name. */
export function formatEnding(format: string): string {
  return `.${format === "normal" ? "txt" : format}`;
}

/** What the automatic export did with a finished job, in the words of its row. */
export function exportOutcomeText(result: JobExportResult, locale?: string): string {
  const detail = result.detail ?? "";
  switch (result.status) {
    case "exported": {
      const formats = (result.formats ?? []).map(formatEnding).join(" ");
      const exported = t("autoExportRowExported", { formats }, locale);
      return detail ? `${exported} · ${detail}` : exported;
    }
    case "skipped":
      return t("autoExportRowSkipped", { detail }, locale);
    case "fallback":
      return t("autoExportRowFallback", { detail }, locale);
    case "failed":
      return t("autoExportRowFailed", { detail }, locale);
  }
}

export interface RowStatus {
  text: string;
  tone: "normal" | "error";
}

type RowJob = Pick<TranscriptionJob, "status" | "stage" | "progress" | "seconds" | "exported" | "error" | "errorCode">;

/** The line below a job's name in the queue list. */
export function rowStatus(job: RowJob, locale?: string): RowStatus {
  switch (job.status) {
    case "running":
      return { text: stageLabel(job.stage, job.progress, locale), tone: "normal" };
    case "queued":
      return { text: job.stage ? stageLabel(job.stage, job.progress, locale) : t("queued", undefined, locale), tone: "normal" };
    case "cancelled":
      return { text: t("cancel", undefined, locale), tone: "normal" };
    case "error": {
      const kind = classifyTranscriptionError(job.errorCode, job.error);
      return { text: t(errorKindMessages[kind].title, undefined, locale), tone: "error" };
    }
    case "done": {
      if (job.exported) return { text: exportOutcomeText(job.exported, locale), tone: "normal" };
      const text = job.seconds !== undefined ? t("transcribeTook", { total: job.seconds }, locale) : t("transcribed", undefined, locale);
      return { text, tone: "normal" };
    }
  }
}

/** The running row's bar: the progress (at least a sliver) once transcribing, a sliver before. */
export function rowProgressWidth(job: Pick<TranscriptionJob, "stage" | "progress">): number {
  return job.stage === "transcribing" || job.stage === "finishing" ? progressBarWidth(job.progress) : 2;
}
