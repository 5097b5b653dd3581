// The transcription queue as plain data: its jobs, what the runner is doing and every change to them as
// a pure reducer. The runner (queueRunner.ts) and the backend's events only ever change the queue
// through `reduceQueue`, always on the current state, so none of them overwrites another's change.
import type { Segment, ProjectAnalysis, ThreadEntry, TranscriptProject } from "../projects/projectFormat";
import type { JobExportResult } from "../export/autoExport";
import type { TranscriptionStage } from "./progressSteps";

export type { JobExportResult };

export type JobStatus = "queued" | "running" | "done" | "error" | "cancelled";
export type JobSource = "file" | "url" | "record";

export interface TranscriptionJob {
  id: string;
  /**
   * The key of the project writer that this job's edits and results go to. A new job's is its own
   * id; a project opened again gets the key of the writer that already writes to it.
   */
  projectKey: string;
  name: string;
  /** The media to transcribe; once saved, the project's own copy of it. */
  path: string;
  source: JobSource;
  status: JobStatus;
  /** Percent 0..100 of the current run. */
  progress: number;
  /** Hundredths of a second, as the backend delivers them. */
  segments: Segment[];
  stage?: TranscriptionStage;
  error?: string;
  errorCode?: string;
  startedAt?: number;
  transcribingSince?: number;
  diarize?: boolean;
  seconds?: number;
  savedPath?: string;
  hydrated?: boolean;
  summary?: string;
  analysis?: ProjectAnalysis;
  thread?: ThreadEntry[];
  speakerNames?: Record<string, string>;
  exported?: JobExportResult;
}

export interface BatchProgressState {
  total: number;
  done: number;
  startedAt: number;
  secondsPerFile: number | null;
}

export interface BatchSummary {
  total: number;
  seconds: number;
  exported: number;
  skipped: number;
  fallback: number;
  failed: number;
  folder: string | null;
  exceptions: Array<{ name: string; detail: string }>;
  /** Jobs of the run that finished successfully. */
  transcribed: number;
}

export interface QueueState {
  jobs: TranscriptionJob[];
  activeId: string | null;
  selectedId: string | null;
  /** The user (or an explicit action) chose the selected job; the runner then leaves the selection alone. */
  userChoseJob: boolean;
  running: boolean;
  isAborting: boolean;
  cancelCurrentRequested: boolean;
  cancelAllRequested: boolean;
  batch: BatchProgressState | null;
  batchSummary: BatchSummary | null;
  /** Jobs whose export (automatic, or by "Export all finished") is being written now. */
  exportingIds: string[];
  /** "Export all finished" is working through the finished jobs. */
  exportingAll: boolean;
  /** The counter behind job ids; the next job is "job-{nextId}". */
  nextId: number;
}

export const INITIAL_QUEUE: QueueState = Object.freeze({
  jobs: [],
  activeId: null,
  selectedId: null,
  userChoseJob: false,
  running: false,
  isAborting: false,
  cancelCurrentRequested: false,
  cancelAllRequested: false,
  batch: null,
  batchSummary: null,
  exportingIds: [],
  exportingAll: false,
  nextId: 1,
}) as QueueState;

// ---- media paths and job names ----

export const VIDEO_EXTENSIONS = ["mp4", "mkv", "avi", "mov", "wmv", "webm", "mxf"] as const;
export const AUDIO_EXTENSIONS = ["mp3", "wav", "aac", "flac", "oga", "ogg", "opic", "opus", "m4a", "m4b", "wma"] as const;
/** What the picker and the folder expansion look for, audio first. */
export const MEDIA_EXTENSIONS: readonly string[] = [...AUDIO_EXTENSIONS, ...VIDEO_EXTENSIONS];
const MEDIA_EXTENSION_SET = new Set(MEDIA_EXTENSIONS);

const lastComponent = (path: string) => path.split(/[\\/]/).pop() ?? "";

/** The extension of a file name: the text after its last dot, when that dot is not its first character. */
function extensionOf(fileName: string): string | null {
  const dot = fileName.lastIndexOf(".");
  return dot > 0 ? fileName.slice(dot + 1) : null;
}

/** A path a job may be made of: its file name carries a media extension (".mp3" alone does not). */
export function isMediaPath(path: string): boolean {
  const extension = extensionOf(lastComponent(path));
  return extension !== null && MEDIA_EXTENSION_SET.has(extension.toLowerCase());
}

/** A path that names a media file by its ending; anything else is taken for a folder to expand. */
export function endsWithMediaExtension(path: string): boolean {
  const lower = path.toLowerCase();
  return MEDIA_EXTENSIONS.some((extension) => lower.endsWith(`.${extension}`));
}

const NAME_PREFIXES: Record<JobSource, string> = { file: "File-", url: "Url-", record: "Record-" };

/** A new job's name: a prefix by source and the file name without its media extension. */
export function jobName(fileName: string, source: JobSource, projectName?: string): string {
  if (projectName !== undefined) return projectName;
  const extension = extensionOf(fileName);
  const stem = extension !== null && MEDIA_EXTENSION_SET.has(extension.toLowerCase())
    ? fileName.slice(0, fileName.length - extension.length - 1)
    : fileName;
  return NAME_PREFIXES[source] + stem;
}

// ---- stages ----

export const STAGE_ORDER: readonly TranscriptionStage[] = ["reading_audio", "transcribing", "finishing", "done"];

export function isStage(value: unknown): value is TranscriptionStage {
  return typeof value === "string" && (STAGE_ORDER as readonly string[]).includes(value);
}

/** The stage after an advance to `next`: it never moves backwards. */
export function advanceStage(current: TranscriptionStage | undefined, next: TranscriptionStage): TranscriptionStage {
  if (current === undefined) return next;
  return STAGE_ORDER.indexOf(next) > STAGE_ORDER.indexOf(current) ? next : current;
}

// ---- derived values ----

export type QueueMode = "idle" | "working" | "done";

export function queueMode(state: QueueState): QueueMode {
  if (state.jobs.length === 0) return "idle";
  return state.running || state.jobs.some((job) => job.status === "queued") ? "working" : "done";
}

export const hasResults = (state: QueueState) => state.jobs.some((job) => job.segments.length > 0);

/** A finished job with lines that has no export result and no export being written. */
export function awaitsExport(state: QueueState, job: TranscriptionJob): boolean {
  return job.status === "done" && job.segments.length > 0 && job.exported === undefined && !state.exportingIds.includes(job.id);
}

export function unexportedJobs(state: QueueState): TranscriptionJob[] {
  return state.jobs.filter((job) => awaitsExport(state, job));
}

export function selectedJob(state: QueueState): TranscriptionJob | null {
  return state.jobs.find((job) => job.id === state.selectedId) ?? null;
}

export function findJob(state: QueueState, id: string | null): TranscriptionJob | undefined {
  return id === null ? undefined : state.jobs.find((job) => job.id === id);
}

/** A job the runner may take up again after it ran: a failed one with its media. */
export function canRetry(job: TranscriptionJob | undefined): boolean {
  return job !== undefined && job.status === "error" && job.path !== "";
}

/** A saved project without a transcript yet (a saved recording) that may be transcribed. */
export function canTranscribeSaved(job: TranscriptionJob | undefined): boolean {
  return job !== undefined && job.hydrated === true && !!job.savedPath && job.path !== ""
    && (job.status === "done" || job.status === "error" || job.status === "cancelled") && job.segments.length === 0;
}

// ---- actions ----

export interface QueueItem {
  name: string;
  path: string;
  source?: JobSource;
  projectName?: string;
}

/** What the backend reports about the running transcription. */
export type TranscribeEvent =
  | { kind: "progress"; value: unknown }
  | { kind: "stage"; stage: unknown }
  | { kind: "segment"; segment: Segment };

export type QueueAction =
  | { type: "enqueue"; items: QueueItem[] }
  | { type: "runStarted"; ids: string[]; now: number }
  | { type: "consentRefused"; ids: string[] }
  | { type: "takeUp"; id: string; diarize: boolean; now: number }
  | { type: "event"; event: TranscribeEvent; now: number }
  | { type: "jobCancelled"; id: string }
  | { type: "jobDone"; id: string; segments: Segment[]; seconds: number }
  | { type: "jobFailed"; id: string; code?: string; message: string }
  | { type: "batchStopped"; code?: string; message: string }
  | { type: "jobEnded" }
  /** `ids`: the jobs queued when the run started. */
  | { type: "runEnded"; ids: string[] }
  | { type: "setBatchSummary"; summary: BatchSummary | null }
  | { type: "exportStarted"; id: string }
  | { type: "exportEnded"; id: string; result: JobExportResult }
  | { type: "exportingAll"; running: boolean }
  | { type: "cancelCurrent" }
  | { type: "cancelAll" }
  | { type: "reset" }
  | { type: "select"; id: string | null }
  | { type: "retry"; id: string }
  | { type: "hydrate"; project: TranscriptProject; savedPath: string; mediaPath: string | null; source: JobSource; projectKey: string }
  | { type: "remove"; id: string }
  | { type: "setName"; id: string; name: string }
  | { type: "patchJob"; id: string; patch: Partial<Omit<TranscriptionJob, "id">> }
  /** Changes every listed job of one project. */
  | { type: "patchProject"; projectKey: string; patch: Partial<Omit<TranscriptionJob, "id" | "projectKey">> };

const without = <T extends object, K extends keyof T>(value: T, ...keys: K[]): T => {
  const copy = { ...value };
  for (const key of keys) delete copy[key];
  return copy;
};

function mapJobs(state: QueueState, matches: (job: TranscriptionJob) => boolean, change: (job: TranscriptionJob) => TranscriptionJob): QueueState {
  let changed = false;
  const jobs = state.jobs.map((job) => {
    if (!matches(job)) return job;
    changed = true;
    return change(job);
  });
  return changed ? { ...state, jobs } : state;
}

const updateJob = (state: QueueState, id: string, change: (job: TranscriptionJob) => TranscriptionJob) =>
  mapJobs(state, (job) => job.id === id, change);

const cancelledJob = (job: TranscriptionJob): TranscriptionJob =>
  ({ ...without(job, "stage"), status: "cancelled", progress: 0 });

/** The job the backend's events are for: the active one, and only while it runs. */
function activeRunningJob(state: QueueState): TranscriptionJob | undefined {
  const job = findJob(state, state.activeId);
  return job?.status === "running" ? job : undefined;
}

function withStage(job: TranscriptionJob, stage: TranscriptionStage, now: number): TranscriptionJob {
  const next = advanceStage(job.stage, stage);
  const since = next === "transcribing" && job.transcribingSince === undefined ? now : job.transcribingSince;
  return { ...job, stage: next, ...(since !== undefined ? { transcribingSince: since } : {}) };
}

function applyEvent(state: QueueState, event: TranscribeEvent, now: number): QueueState {
  const job = activeRunningJob(state);
  if (!job) return state;
  switch (event.kind) {
    case "progress": {
      const value = event.value;
      if (typeof value !== "number" || !Number.isFinite(value) || value < 0 || value > 100) return state;
      return updateJob(state, job.id, (j) => ({ ...withStage(j, value >= 100 ? "finishing" : "transcribing", now), progress: value }));
    }
    case "segment":
      return updateJob(state, job.id, (j) => ({ ...withStage(j, "transcribing", now), segments: [...j.segments, event.segment] }));
    case "stage":
      return isStage(event.stage) ? updateJob(state, job.id, (j) => withStage(j, event.stage as TranscriptionStage, now)) : state;
  }
}

const requeued = (job: TranscriptionJob): TranscriptionJob =>
  ({ ...without(job, "error", "errorCode", "stage", "startedAt"), status: "queued", progress: 0 });

export function reduceQueue(state: QueueState, action: QueueAction): QueueState {
  switch (action.type) {
    case "enqueue": {
      const items = action.items.filter((item) => isMediaPath(item.path));
      if (items.length === 0) return state;
      let nextId = state.nextId;
      const added = items.map((item): TranscriptionJob => {
        const source = item.source ?? "file";
        const id = `job-${nextId++}`;
        return { id, projectKey: id, name: jobName(item.name, source, item.projectName), path: item.path, source, status: "queued", progress: 0, segments: [] };
      });
      const selectedId = state.selectedId ?? added[0].id;
      return { ...state, jobs: [...state.jobs, ...added], nextId, selectedId };
    }
    case "runStarted": {
      const many = action.ids.length > 1;
      return {
        ...state,
        running: true,
        cancelAllRequested: false,
        isAborting: false,
        ...(many ? { batchSummary: null, batch: { total: action.ids.length, done: 0, startedAt: action.now, secondsPerFile: null } } : {}),
      };
    }
    case "consentRefused":
      return mapJobs(state, (job) => job.status === "queued" && action.ids.includes(job.id), cancelledJob);
    case "takeUp": {
      const taken = updateJob(state, action.id, (job) => ({
        ...without(job, "error", "errorCode", "transcribingSince"),
        status: "running",
        stage: "reading_audio",
        progress: 0,
        segments: [],
        diarize: action.diarize,
        startedAt: job.startedAt ?? action.now,
      }));
      return { ...taken, activeId: action.id, cancelCurrentRequested: false, selectedId: state.userChoseJob ? state.selectedId : action.id };
    }
    case "event":
      return applyEvent(state, action.event, action.now);
    case "jobCancelled":
      return updateJob(state, action.id, cancelledJob);
    case "jobDone": {
      const done = updateJob(state, action.id, (job) => ({ ...job, status: "done", progress: 100, stage: "done", segments: action.segments, seconds: action.seconds }));
      if (!state.batch) return done;
      const finished = state.batch.done + 1;
      const previous = state.batch.secondsPerFile ?? 0;
      const secondsPerFile = (previous * state.batch.done + action.seconds) / finished;
      return { ...done, batch: { ...state.batch, done: finished, secondsPerFile } };
    }
    case "jobFailed":
      return updateJob(state, action.id, (job) => failedJob(job, action.code, action.message));
    case "batchStopped":
      return mapJobs(state, (job) => job.status === "queued" || job.status === "running", (job) => failedJob(job, action.code, action.message));
    case "jobEnded":
      return { ...state, cancelCurrentRequested: false, isAborting: false };
    case "runEnded": {
      // Only the run's own jobs: files queued after a cancel-all were added on purpose and get a run of their own.
      const ended = state.cancelAllRequested ? mapJobs(state, (job) => job.status === "queued" && action.ids.includes(job.id), cancelledJob) : state;
      return { ...ended, running: false, activeId: null, isAborting: false, batch: null };
    }
    case "setBatchSummary":
      return { ...state, batchSummary: action.summary };
    case "exportStarted":
      return { ...state, exportingIds: [...state.exportingIds, action.id] };
    case "exportEnded": {
      const stored = updateJob(state, action.id, (job) => ({ ...job, exported: action.result }));
      const index = stored.exportingIds.indexOf(action.id);
      return index < 0 ? stored : { ...stored, exportingIds: stored.exportingIds.filter((_, i) => i !== index) };
    }
    case "exportingAll":
      return state.exportingAll === action.running ? state : { ...state, exportingAll: action.running };
    case "cancelCurrent":
      return state.activeId === null ? state : { ...state, cancelCurrentRequested: true, isAborting: true };
    case "cancelAll": {
      const cancelled = mapJobs(state, (job) => job.status === "queued", cancelledJob);
      return { ...cancelled, cancelCurrentRequested: true, cancelAllRequested: true, isAborting: true };
    }
    case "reset": {
      const stopped = state.running ? reduceQueue(state, { type: "cancelAll" }) : state;
      // A new session: the last batch's summary belongs to the jobs that are gone.
      return { ...stopped, jobs: [], selectedId: null, userChoseJob: false, batchSummary: null };
    }
    case "select":
      return { ...state, selectedId: action.id, userChoseJob: true };
    case "retry": {
      const job = findJob(state, action.id);
      if (!canRetry(job) && !canTranscribeSaved(job)) return state;
      return { ...updateJob(state, action.id, requeued), selectedId: action.id, userChoseJob: true };
    }
    case "hydrate": {
      if (state.running && action.source !== "record") return state;
      const { project } = action;
      const job: TranscriptionJob = {
        id: `job-${state.nextId}`,
        projectKey: action.projectKey,
        name: project.name,
        path: action.mediaPath || project.sourcePath,
        source: action.source,
        status: "done",
        progress: 100,
        segments: project.segments,
        savedPath: action.savedPath,
        hydrated: true,
        ...(project.summary !== undefined ? { summary: project.summary } : {}),
        ...(project.analysis !== undefined ? { analysis: project.analysis } : {}),
        ...(project.thread !== undefined ? { thread: project.thread } : {}),
        ...(project.speakerNames !== undefined ? { speakerNames: project.speakerNames } : {}),
      };
      const jobs = state.running ? [...state.jobs, job] : [job];
      return { ...state, jobs, nextId: state.nextId + 1, selectedId: job.id, userChoseJob: true };
    }
    case "remove": {
      const job = findJob(state, action.id);
      if (!job || job.status === "running") return state;
      const jobs = state.jobs.filter((j) => j.id !== action.id);
      return { ...state, jobs, selectedId: state.selectedId === action.id ? null : state.selectedId };
    }
    case "setName":
      return updateJob(state, action.id, (job) => ({ ...job, name: action.name }));
    case "patchJob":
      return updateJob(state, action.id, (job) => ({ ...job, ...action.patch }));
    case "patchProject": {
      if (!state.jobs.some((job) => job.projectKey === action.projectKey)) return state;
      const jobs = state.jobs.map((job) => (job.projectKey === action.projectKey ? { ...job, ...action.patch } : job));
      return { ...state, jobs };
    }
  }
}

function failedJob(job: TranscriptionJob, code: string | undefined, message: string): TranscriptionJob {
  const failed: TranscriptionJob = { ...without(job, "stage", "errorCode"), status: "error", progress: 0, error: message };
  return code !== undefined ? { ...failed, errorCode: code } : failed;
}

// An object's text form would be "[object Object]"; its JSON says what the backend sent.
function textForm(error: unknown): string {
  if (typeof error !== "object" || error === null) return String(error);
  try {
    return JSON.stringify(error);
  } catch {
    return String(error);
  }
}

/** The failure of a "transcribe" call as the job keeps it. */
export function readFailure(error: unknown): { code?: string; message: string } {
  const record = typeof error === "object" && error !== null ? (error as Record<string, unknown>) : null;
  const code = typeof record?.code === "string" ? record.code : undefined;
  const message = typeof record?.message === "string" && record.message !== "" ? record.message : textForm(error);
  return code !== undefined ? { code, message } : { message };
}

/** Failures that mean the service cannot be reached: the rest of the batch would fail the same way. */
export const BATCH_STOPPING_CODES: ReadonlySet<string> = new Set(["cloud_network", "cloud_upload_failed", "cloud_unavailable"]);

export function stopsBatch(code: string | undefined): boolean {
  return code !== undefined && BATCH_STOPPING_CODES.has(code);
}
