// What the language-model parts of the transcript page show for a job: whether the features are
// offered, the AI menu's label, the time buttons of the analysis and the names of its labels.
import { formatTimestamp } from "../../export/labels";
import type { MessageKey } from "../../i18n";

/** The members of a job these rules read. */
export interface PageJob {
  status: string;
  segments: readonly unknown[];
  summary?: string;
  analysis?: unknown;
}

/** Summaries, analysis and identification are offered for a finished-or-idle job with text, while switched on. */
export function isOffered(enabled: boolean, job: PageJob): boolean {
  return enabled && job.segments.length > 0 && job.status !== "running";
}

/** The AI menu shows while the features are offered or the job has something to look at. */
export function isMenuShown(enabled: boolean, job: PageJob): boolean {
  return isOffered(enabled, job) || !!job.summary || !!job.analysis;
}

/** The question box needs only the switch and a line of text. */
export function isAskBoxShown(enabled: boolean, job: PageJob): boolean {
  return enabled && job.segments.length > 0;
}

/** The AI menu's label, also its tooltip and accessible name. */
export function menuLabelKey(offered: boolean, job: PageJob, summarizing: boolean, failed: boolean): MessageKey {
  if (!offered && job.summary) return "summaryTab";
  if (summarizing) return "summarizeLoading";
  if (failed) return "retrySummary";
  if (job.summary) return "regenerateSummary";
  return "summarizeTranscript";
}

/** The summary button of the menu: after a failure "Try again", with a summary "Improve summary". */
export function summaryActionKey(job: PageJob, failed: boolean): MessageKey {
  if (failed) return "retrySummary";
  return job.summary ? "regenerateSummary" : "summarizeTranscript";
}

/** No recording runs longer than a week; a finding's time beyond it is the model's invention. */
export const LONGEST_RECORDING_SECONDS = 7 * 24 * 3600;

/**
 * A finding's start as its time button shows it (HH:MM:SS), or null when it has no usable start:
 * not a number, negative, or beyond any recording.
 */
export function findingTime(start: unknown): string | null {
  if (typeof start !== "number" || !(start >= 0 && start <= LONGEST_RECORDING_SECONDS)) return null;
  return formatTimestamp(start * 100, true, "", false);
}

const labelKeys: Readonly<Record<string, MessageKey>> = {
  fact: "analysisLabelFact",
  admission: "analysisLabelAdmission",
  denial: "analysisLabelDenial",
  ruling: "analysisLabelRuling",
  promise: "analysisLabelPromise",
  other: "analysisLabelOther",
};

/** The message of a relevant statement's label, or null when the label is shown as written. */
export function findingLabelKey(label: string): MessageKey | null {
  const key = label.toLowerCase();
  return Object.hasOwn(labelKeys, key) ? labelKeys[key] : null;
}

const confidenceKeys: Readonly<Record<string, MessageKey>> = {
  high: "confidenceHigh",
  medium: "confidenceMedium",
  low: "confidenceLow",
};

export function confidenceKey(confidence: unknown): MessageKey | null {
  return typeof confidence === "string" && Object.hasOwn(confidenceKeys, confidence) ? confidenceKeys[confidence] : null;
}
