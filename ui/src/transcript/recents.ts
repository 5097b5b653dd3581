// The recents sidebar's rules: relative times, searching the recents, the rows of jobs in
// progress, and what opening, re-transcribing, renaming, showing and deleting a recent project
// decide. The project store and file checks are passed in.
import { t } from "../i18n";
import { progressBarWidth, stageLabel, type TranscriptionStage } from "../queue/progressSteps";
import type { ProjectEntry, ProjectProblem, ProjectStore } from "../projects/projectStore";
import type { TranscriptProject } from "../projects/projectFormat";
import type { UnwrittenParts } from "../projects/projectWriters";
import type { JobStatus } from "./transcriptJob";
import { containingFolder } from "../projects/paths";

// ---- relative times ----

const MINUTE_MS = 60_000;

/**
 * How long ago a project was made: "just now", "{minutes}m ago", "{hours}h ago", "{days}d ago",
 * then the date (abbreviated month and day, with the year when it is not the current one) in the
 * system's locale. The unknown date (the epoch) and an invalid one give no text.
 */
export function relativeTime(date: Date, now: Date, locale?: string, dateLocale?: string): string {
  const time = date.getTime();
  if (!Number.isFinite(time) || time === 0) return "";
  const minutes = Math.floor((now.getTime() - time) / MINUTE_MS);
  if (minutes < 1) return t("justNow", undefined, locale);
  if (minutes < 60) return t("minutesAgo", { minutes }, locale);
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return t("hoursAgo", { hours }, locale);
  const days = Math.floor(hours / 24);
  if (days < 7) return t("daysAgo", { days }, locale);
  const sameYear = date.getFullYear() === now.getFullYear();
  return date.toLocaleDateString(dateLocale, { month: "short", day: "numeric", ...(sameYear ? {} : { year: "numeric" }) });
}

// ---- searching ----

/** The search field is offered only while more than this many recents exist. */
export const RECENTS_SEARCH_THRESHOLD = 8;

export const showsRecentsSearch = (recentCount: number): boolean => recentCount > RECENTS_SEARCH_THRESHOLD;

/** The recents whose lower-cased name contains the trimmed, lower-cased search; all for an empty search. */
export function filterRecents<E extends Pick<ProjectEntry, "name">>(entries: readonly E[], search: string): E[] {
  const needle = search.trim().toLowerCase();
  return needle === "" ? [...entries] : entries.filter((entry) => entry.name.toLowerCase().includes(needle));
}

/**
 * The recents shown: filtered by the search while the search field is offered. Once the list
 * shrinks to 8 or fewer the field is gone, and a search left in it no longer hides anything.
 */
export function visibleRecents<E extends Pick<ProjectEntry, "name">>(entries: readonly E[], search: string): E[] {
  return showsRecentsSearch(entries.length) ? filterRecents(entries, search) : [...entries];
}

/** The text in place of an empty list, or null when something is shown. */
export function recentsEmptyText(recentCount: number, shownCount: number, locale?: string): string | null {
  if (shownCount > 0) return null;
  return recentCount === 0 ? t("noRecentTranscripts", undefined, locale) : t("noMatches", undefined, locale);
}

// ---- jobs in progress ----

/** The parts of a queue job that the sidebar reads. */
export interface SidebarJob {
  id: string;
  name: string;
  status: JobStatus;
  progress: number;
  stage?: TranscriptionStage;
  savedPath?: string;
  hydrated?: boolean;
}

/** The queue's jobs that have no saved project and were not opened from one, in queue order. */
export function inProgressJobs<J extends SidebarJob>(jobs: readonly J[]): J[] {
  return jobs.filter((job) => !job.savedPath && !job.hydrated);
}

export interface JobStatusLine {
  text: string;
  spinner: boolean;
}

/** The status line of an in-progress row; null for a finished job. */
export function inProgressStatus(job: SidebarJob, locale?: string): JobStatusLine | null {
  switch (job.status) {
    case "running":
      return { text: stageLabel(job.stage, job.progress, locale), spinner: true };
    case "queued":
      return { text: job.stage ? stageLabel(job.stage, job.progress, locale) : t("queued", undefined, locale), spinner: false };
    case "error":
      return { text: t("error", undefined, locale), spinner: false };
    case "cancelled":
      return { text: t("cancel", undefined, locale), spinner: false };
    case "done":
      return null;
  }
}

/** A running job's progress bar width in percent (at least 2); null for a job that does not run. */
export function inProgressBarWidth(job: SidebarJob): number | null {
  if (job.status !== "running") return null;
  return job.stage === "transcribing" || job.stage === "finishing" ? progressBarWidth(job.progress) : 2;
}

// ---- the recents rows ----

/** The entry of the selected job's saved project is the active one. */
export function isActiveRecent(entry: Pick<ProjectEntry, "path">, selectedJob: Pick<SidebarJob, "savedPath"> | null): boolean {
  return !!selectedJob?.savedPath && selectedJob.savedPath === entry.path;
}

/** The name a row shows: the active entry shows the selected job's current name, as it is being typed. */
export function recentRowName(entry: Pick<ProjectEntry, "path" | "name">, selectedJob: Pick<SidebarJob, "savedPath" | "name"> | null): string {
  return selectedJob && isActiveRecent(entry, selectedJob) ? selectedJob.name : entry.name;
}

type ProjectReader = Pick<ProjectStore, "readProject" | "tryReadProject" | "findMediaCopy">;

export interface OpenedRecent {
  project: TranscriptProject;
  metadataPath: string;
  mediaCopyPath: string | null;
}

/**
 * What opening a recent hands to the queue's `hydrate`: the project under the entry's name (the
 * folder's name wins over a stored name that differs) with the changes of it that the disk refused
 * so far (`unwritten`, still to be written), its metadata path and its media copy; or, when the
 * project cannot be read, why.
 */
export async function openRecent(
  store: ProjectReader,
  entry: Pick<ProjectEntry, "path" | "name">,
  unwritten: UnwrittenParts = {},
): Promise<{ opened: OpenedRecent } | { opened: null; problem: ProjectProblem }> {
  const read = await store.tryReadProject(entry.path);
  if (read.project === null) return { opened: null, problem: read.problem };
  const project = { ...read.project, name: entry.name, ...unwritten };
  const mediaCopyPath = await store.findMediaCopy(entry.path, project);
  return { opened: { project, metadataPath: entry.path, mediaCopyPath } };
}

/** The error toast of a recent that does not open: its name, and why in the user's words. */
export function openFailedToast(name: string, problem: ProjectProblem, locale?: string): { title: string; description: string } {
  const description =
    problem.kind === "unreadable"
      ? t("projectFileUnreadable", { error: problem.error }, locale)
      : t(problem.kind === "not-json" ? "projectFileNotJson" : "projectFileIncomplete", undefined, locale);
  return { title: t("couldNotOpenProject", { name }, locale), description };
}

/**
 * The media to transcribe a recent again: the project's source file when it still exists, else
 * its media copy; null when there is neither or the project cannot be read.
 */
export async function recentSource(
  store: ProjectReader,
  fileExists: (path: string) => Promise<boolean>,
  entryPath: string,
): Promise<string | null> {
  const project = await store.readProject(entryPath);
  if (!project) return null;
  if (project.sourcePath !== "") {
    let exists = false;
    try {
      exists = await fileExists(project.sourcePath);
    } catch (error) {
      console.warn("failed to check source file:", error);
    }
    if (exists) return project.sourcePath;
  }
  return store.findMediaCopy(entryPath, project);
}

/** Recents open only while the queue does not run. */
export const canOpenRecent = (running: boolean): boolean => !running;

/** Re-transcribing needs an idle queue and a source. */
export const canReTranscribe = (running: boolean, source: string | null): boolean => !running && source !== null;

/** The queue item of a re-transcription: the source, named exactly as the entry, as an imported file. */
export function reTranscribeItem(entry: Pick<ProjectEntry, "name">, sourcePath: string): { path: string; projectName: string; source: "file" } {
  return { path: sourcePath, projectName: entry.name, source: "file" };
}

export type RecentRename =
  | { kind: "none" }
  /** A queue job holds this project: rename through the queue, so the job follows. */
  | { kind: "job"; jobId: string; name: string }
  | { kind: "project"; name: string };

/** What committing the rename field of a recent does; blank text or the same name does nothing. */
export function recentRename(
  typed: string,
  entry: Pick<ProjectEntry, "path" | "name">,
  jobs: ReadonlyArray<Pick<SidebarJob, "id" | "savedPath">>,
): RecentRename {
  const name = typed.trim();
  if (name === "" || name === entry.name) return { kind: "none" };
  const holder = jobs.find((job) => job.savedPath === entry.path);
  return holder ? { kind: "job", jobId: holder.id, name } : { kind: "project", name };
}

/** The folder "Show in folder" opens: the one that holds the entry's metadata file. */
export const recentFolder = (entry: Pick<ProjectEntry, "path">): string => containingFolder(entry.path);

/** The question asked before deleting a recent. */
export function deleteQuestion(name: string, locale?: string): { title: string; message: string; kind: "warning" } {
  return {
    title: t("deleteTranscript", undefined, locale),
    message: t("deleteTranscriptBody", { name }, locale),
    kind: "warning",
  };
}
