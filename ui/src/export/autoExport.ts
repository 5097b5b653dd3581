// The automatic export of finished transcripts and "Export all finished". The export itself
// (`exportTranscriptFiles`) takes its settings and file operations as arguments and never throws:
// every outcome, a failure included, is an export result for the job's status line.
import { showToast } from "../components/toasts";
import { t } from "../i18n";
import type { AutoExportSettings, TextDirection, Theme } from "../settings/settingsKeys";
import { readSetting } from "../settings/typedSetting";
import { errorText } from "../shell/errors";
import { freePathBeside, writeBinaryFile } from "../shell/exportServices";
import { openPath } from "../shell/fileServices";
import { joinPaths, makeDirectory, parentFolder, writeTextFile } from "../shell/fileServices";
import { pathExists } from "../shell/settingsServices";
import { projectStore } from "../projects/projectStore";
import { renderExportFile, type SectionLabels } from "./exportFile";
import { exportFileName } from "./fileName";
import { formatExtension, isExportFormat, type ExportFormat } from "./formats";
import type { Segment, SpeakerNames } from "./types";

/** The outcome of a job's automatic export. */
export interface JobExportResult {
  status: "exported" | "skipped" | "fallback" | "failed";
  paths?: string[];
  formats?: string[];
  folder?: string | null;
  detail?: string;
}

export type ExportResult = JobExportResult;

/** What an automatic export reads of a queue job that just finished. */
export interface FinishedJob {
  job: { name: string; path: string; summary?: string; speakerNames?: SpeakerNames };
  segments: readonly Segment[];
}

/** What one automatic export reads of a job. */
export interface AutoExportJob {
  name: string;
  mediaPath: string;
  segments: readonly Segment[];
  summary: string;
  speakerNames: SpeakerNames;
}

/** The render options every automatic export shares (content follows the job's summary). */
export interface AutoExportRendering {
  direction: TextDirection;
  theme: Theme;
  showTimestamps: boolean;
  showSpeakers: boolean;
  speakerLabel: string;
  labels: SectionLabels;
}

/** The file operations an automatic export uses. */
export interface AutoExportFiles {
  /** The first free name beside the media file with the extension `suffix` (".vtt"). */
  freePathBeside(mediaPath: string, suffix: string): Promise<string>;
  /** The projects folder in effect, created when missing. */
  projectsFolder(): Promise<string>;
  join(folder: string, name: string): Promise<string>;
  parent(path: string): Promise<string>;
  exists(path: string): Promise<boolean>;
  /** Creates a folder with all its parents (an existing one is fine). */
  makeFolder(path: string): Promise<void>;
  writeText(path: string, text: string): Promise<void>;
  writeBytes(path: string, bytes: Uint8Array): Promise<void>;
}

/** The localised detail texts of a result. */
export interface AutoExportDetails {
  skipped(names: string): string;
  fallback: string;
  /** A PDF left out characters that no font at hand draws. */
  undrawable(characters: string): string;
}

type Destination = AutoExportSettings["destination"];

const PERMISSION_WORDS = ["permission", "denied", "read-only", "readonly", "eacces", "eperm", "erofs", "access is denied"];

/** Whether a failure's text says that writing was refused. */
export function isPermissionFailure(text: string): boolean {
  const lower = text.toLowerCase();
  return PERMISSION_WORDS.some((word) => lower.includes(word));
}

/** The known format ids of a stored list, in order, once each; `fallback` when none is left. */
export function exportFormatList(stored: readonly unknown[], fallback: ExportFormat): ExportFormat[] {
  const formats = [...new Set(stored.filter(isExportFormat))];
  return formats.length > 0 ? formats : [fallback];
}

const fileNameOf = (path: string) => path.slice(path.lastIndexOf("/") + 1);

/** The notes of a result as its one detail text ({} when there is none). */
function detailOf(...notes: Array<string | null>): { detail?: string } {
  const detail = notes.filter((note) => note !== null).join("; ");
  return detail === "" ? {} : { detail };
}

/** One attempt's result, with the note on undrawn characters kept apart: a fallback keeps it. */
interface ExportAttempt {
  result: ExportResult;
  undrawableNote: string | null;
}

async function exportAttempt(
  destination: Destination,
  job: AutoExportJob,
  settings: AutoExportSettings,
  rendering: AutoExportRendering,
  files: AutoExportFiles,
  details: AutoExportDetails,
): Promise<ExportAttempt> {
  const formats = exportFormatList(settings.formats, "vtt");
  let projects: Promise<string> | null = null;
  const targetFolder = () => {
    if (destination === "folder" && settings.folder) return Promise.resolve(settings.folder);
    return (projects ??= files.projectsFolder());
  };
  const hasSummary = job.summary.trim() !== "";
  const options = {
    content: hasSummary ? "both" : "transcript",
    showTimestamps: rendering.showTimestamps,
    showSpeakers: rendering.showSpeakers,
    theme: rendering.theme,
    title: job.name,
    direction: rendering.direction,
    speakerLabel: rendering.speakerLabel,
    speakerNames: job.speakerNames,
  } as const;

  const paths: string[] = [];
  const written: string[] = [];
  const skipped: string[] = [];
  const undrawable = new Set<string>();
  let folder = "";
  for (const format of formats) {
    const extension = formatExtension(format);
    const target =
      destination === "beside"
        ? await files.freePathBeside(job.mediaPath, `.${extension}`)
        : await files.join(await targetFolder(), exportFileName(job.name, extension));
    folder = await files.parent(target);
    if (!settings.replace && (await files.exists(target))) {
      skipped.push(fileNameOf(target));
      continue;
    }
    await files.makeFolder(folder);
    const content = await renderExportFile(format, job.segments, job.summary, options, rendering.labels);
    if (content.kind === "bytes") await files.writeBytes(target, content.bytes);
    else await files.writeText(target, content.text);
    if (content.kind === "bytes") for (const character of content.undrawable ?? []) undrawable.add(character);
    paths.push(target);
    written.push(format);
  }
  const undrawableNote = undrawable.size > 0 ? details.undrawable([...undrawable].join(" ")) : null;
  const detail = detailOf(skipped.length > 0 ? details.skipped(skipped.join(", ")) : null, undrawableNote);
  if (written.length === 0 && skipped.length > 0) return { result: { status: "skipped", paths: [], formats: [], folder, ...detail }, undrawableNote };
  return { result: { status: "exported", paths, formats: written, folder, ...detail }, undrawableNote };
}

const failedResult = (detail: string): ExportResult => ({ status: "failed", paths: [], formats: [], folder: "", detail });

/**
 * Writes a job's transcript in every chosen format to the chosen destination. A refused write
 * next to the media file starts over in the projects folder; any other failure is reported as
 * the result "failed" with the error's text.
 */
export async function exportTranscriptFiles(
  job: AutoExportJob,
  settings: AutoExportSettings,
  rendering: AutoExportRendering,
  files: AutoExportFiles,
  details: AutoExportDetails,
): Promise<ExportResult> {
  try {
    return (await exportAttempt(settings.destination, job, settings, rendering, files, details)).result;
  } catch (error) {
    const text = errorText(error);
    if (settings.destination !== "beside" || !isPermissionFailure(text)) return failedResult(text);
  }
  try {
    const { result: again, undrawableNote } = await exportAttempt("projects", job, settings, rendering, files, details);
    return { ...again, status: again.status === "exported" ? "fallback" : again.status, ...detailOf(details.fallback, undrawableNote) };
  } catch (error) {
    return failedResult(errorText(error));
  }
}

// ---- aggregates over results ----

export function countResults(results: Iterable<ExportResult>): Record<ExportResult["status"], number> {
  const counts = { exported: 0, skipped: 0, fallback: 0, failed: 0 };
  for (const result of results) counts[result.status] += 1;
  return counts;
}

/** The one folder shared by every result that names a folder; null when they differ or none names one. */
export function commonFolder(results: Iterable<ExportResult>): string | null {
  const folders = new Set<string>();
  for (const result of results) if (result.folder) folders.add(result.folder);
  return folders.size === 1 ? [...folders][0] : null;
}

// ---- bound to the page: settings, messages and the shell ----

// Each operation looks its wrapper up when called, so the table can be built before the shell exists.
export const shellAutoExportFiles: AutoExportFiles = {
  freePathBeside: (mediaPath, suffix) => freePathBeside(mediaPath, suffix),
  projectsFolder: () => projectStore.ensureProjectsFolder(readSetting("transcription.projectsPath")),
  join: (folder, name) => joinPaths(folder, name),
  parent: (path) => parentFolder(path),
  exists: (path) => pathExists(path),
  makeFolder: async (path) => void (await makeDirectory(path, { recursive: true })),
  writeText: async (path, text) => void (await writeTextFile(path, text)),
  writeBytes: async (path, bytes) => void (await writeBinaryFile(path, bytes)),
};

/** The auto-export settings, the rendering and the details as the settings and the language say now. */
function currentAutoExportInputs(): { settings: AutoExportSettings; rendering: AutoExportRendering; details: AutoExportDetails } {
  const stored = readSetting("transcription.autoExport");
  const options = readSetting("transcript.exportOptions");
  return {
    settings: { ...stored, formats: exportFormatList(stored.formats, "normal") },
    rendering: {
      direction: readSetting("transcript.textDirection"),
      theme: options.theme,
      showTimestamps: options.showTimestamps,
      showSpeakers: options.showSpeakers,
      speakerLabel: t("speakerPrefix"),
      labels: { transcript: t("exportTranscript"), summary: t("exportSummary") },
    },
    details: {
      skipped: (names) => t("autoExportSkipped", { names }),
      fallback: t("autoExportFallback"),
      undrawable: (characters) => t("pdfUndrawableCharacters", { characters }),
    },
  };
}

function exportJob(job: FinishedJob["job"], segments: readonly Segment[], files: AutoExportFiles): Promise<ExportResult> {
  const { settings, rendering, details } = currentAutoExportInputs();
  const source: AutoExportJob = {
    name: job.name,
    mediaPath: job.path,
    segments,
    summary: job.summary ?? "",
    speakerNames: job.speakerNames ?? {},
  };
  return exportTranscriptFiles(source, settings, rendering, files, details);
}

/** The queue's automatic export of a job that just finished. */
export async function runAutoExport(finished: FinishedJob, files: AutoExportFiles = shellAutoExportFiles): Promise<JobExportResult> {
  try {
    return await exportJob(finished.job, finished.segments, files);
  } catch (error) {
    return failedResult(errorText(error));
  }
}

/** Tells the user how many transcripts "Export all finished" exported, with their folder when they share one. */
export function announceExports(results: readonly ExportResult[]): void {
  const counts = countResults(results);
  const folder = commonFolder(results);
  showToast({
    kind: "success",
    title: t("batchFinishedExported", { count: counts.exported + counts.fallback }),
    ...(folder
      ? { action: { label: t("openFolder"), onClick: () => void openPath(folder).catch((error) => console.error("could not open the folder:", error)) } }
      : {}),
  });
}
