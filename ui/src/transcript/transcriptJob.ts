// What the transcript column shows of a job: whether it can be edited, which cards stand above
// the lines, each line's time and where its play button seeks, and renaming from the title.
import { formatTimestamp } from "../export/labels";
import type { Segment } from "../export/types";
import { t } from "../i18n";

export type JobStatus = "queued" | "running" | "done" | "error" | "cancelled";

/** The parts of a queue job that the transcript column reads. */
export interface ViewedJob {
  name: string;
  path: string;
  status: JobStatus;
  segments: readonly Segment[];
  savedPath?: string;
  /** Opened from a saved project. */
  hydrated?: boolean;
}

/** A job can be corrected when it does not run and is done or was opened from a project. */
export function isEditable(job: Pick<ViewedJob, "status" | "hydrated">): boolean {
  return job.status !== "running" && (job.status === "done" || job.hydrated === true);
}

/** The title can be renamed unless the job waits or runs. */
export function isTitleEditable(job: Pick<ViewedJob, "status">): boolean {
  return job.status !== "queued" && job.status !== "running";
}

export type TranscriptCard = "error" | "processing" | "recordingReady";

/** A saved recording that has no transcript yet: opened from a project, ended, with a saved path and media. */
export function isRecordingReady(job: ViewedJob): boolean {
  return (
    job.hydrated === true &&
    (job.status === "done" || job.status === "error" || job.status === "cancelled") &&
    !!job.savedPath &&
    job.path !== "" &&
    job.segments.length === 0
  );
}

/** The cards above the lines, in order; none while searching. */
export function transcriptCards(job: ViewedJob, query: string): TranscriptCard[] {
  if (query !== "") return [];
  const cards: TranscriptCard[] = [];
  if (job.status === "error") cards.push("error");
  if (job.status === "queued" || job.status === "running") cards.push("processing");
  if (isRecordingReady(job)) cards.push("recordingReady");
  return cards;
}

/** The text in place of an empty list: "No matching lines." when searching, else none. */
export function emptyLinesText(query: string, rowCount: number, locale?: string): string | null {
  return rowCount === 0 && query !== "" ? t("noMatchingLines", undefined, locale) : null;
}

/** A line's start as a usable time; a missing, broken or negative start reads as 0. */
const startOf = (segment: Pick<Segment, "start">): number =>
  Number.isFinite(segment.start) && segment.start > 0 ? segment.start : 0;

/** A line's time: MM:SS, or HH:MM:SS from one hour on; the partial second dropped. */
export function lineTime(segment: Pick<Segment, "start">): string {
  const whole = Math.floor(startOf(segment) / 100) * 100;
  return formatTimestamp(whole, false, "", false);
}

/** Where a line's play button seeks the player, in seconds. */
export function lineSeekSeconds(segment: Pick<Segment, "start">): number {
  return startOf(segment) / 100;
}

// ---- renaming from the title ----

export type TitleCommit =
  /** Blank text or Escape: show the name from before editing again and stop editing. */
  | { kind: "restore"; name: string }
  /** The same name: stop editing; the name from before is shown again without the added blanks. */
  | { kind: "unchanged"; name: string }
  /** Rename the job to the typed text; editing ends only when that succeeds. */
  | { kind: "rename"; name: string };

export function titleCommit(typed: string, nameBefore: string, escaped: boolean): TitleCommit {
  const trimmed = typed.trim();
  if (escaped || trimmed === "") return { kind: "restore", name: nameBefore };
  if (trimmed === nameBefore.trim()) return { kind: "unchanged", name: nameBefore };
  return { kind: "rename", name: typed };
}
