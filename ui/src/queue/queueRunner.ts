// The queue runner: sends queued jobs one at a time to the backend's "transcribe", follows its events,
// saves finished transcripts as projects and starts their automatic export. Everything outside the
// page's own state comes in as services, so the runner is driven by plain calls and promises.
import { t } from "../i18n";
import { ProjectSaveError, type CreatedProject, type ProjectStore } from "../projects/projectStore";
import type { ChangeOutcome, ProjectChange, ProjectPart, ProjectWriters } from "../projects/projectWriters";
import type { SettingKey, SettingValue } from "../settings/settingsKeys";
import type { ProjectAnalysis, Segment, ThreadEntry, TranscriptProject } from "../projects/projectFormat";
import { classifyTranscriptionError, errorKindMessages, failureOwner } from "./transcriptionErrors";
import {
  INITIAL_QUEUE,
  awaitsExport,
  canRetry,
  canTranscribeSaved,
  findJob,
  readFailure,
  reduceQueue,
  stopsBatch,
  unexportedJobs,
  type BatchSummary,
  type JobExportResult,
  type JobSource,
  type QueueAction,
  type QueueItem,
  type QueueState,
  type TranscribeEvent,
  type TranscriptionJob,
} from "./queueState";

/** The model named in projects made by the queue. */
export const TRANSCRIPTION_MODEL = "elevenlabs:scribe_v2";

export interface TranscribeRequest {
  path: string;
  lang: string | null;
  diarize: boolean | null;
}

/** A job as it stood when the runner took it up, with the transcript it produced. */
export interface FinishedTranscript {
  job: TranscriptionJob;
  segments: Segment[];
}

export interface QueueServices {
  transcribe(request: TranscribeRequest): Promise<{ segments: Segment[] }>;
  /** Asks the backend to stop the running transcription. */
  abortTranscribe(): void;
  /** Registers the listeners of the backend's transcription events; answers their removal. */
  listenTranscribeEvents(handler: (event: TranscribeEvent) => void): () => void;
  keepAwakeStart(): Promise<unknown>;
  keepAwakeStop(): Promise<unknown>;
  /** Asks whether the audio of `count` files may be sent; never rejects in practice (a rejection refuses). */
  askConsent(count: number): Promise<boolean>;
  projects: Pick<
    ProjectStore,
    "createProject" | "renameProject" | "updateProjectSegments" | "updateProjectSpeakerNames" | "updateProjectSummary" | "updateProjectAnalysis" | "updateProjectThread"
  >;
  /** Where every project write goes: they outlive the list, so "New" never drops a pending one. */
  writers: ProjectWriters;
  /** A setting as the typed reader gives it (repaired, of the key's type). */
  setting<K extends SettingKey>(key: K): SettingValue<K>;
  /** Wall-clock time, ms since the epoch. */
  now(): number;
  /** A monotonic clock in ms, for durations. */
  monotonic(): number;
  /** Tells the recents list that the saved projects changed. */
  transcriptsChanged(): void;
  /** An error toast: what failed, and the reason under it when there is one. */
  showError(message: string, description?: string): void;
  /** Analytics; never awaited, its failures are its own. */
  track?(name: string, props: Record<string, unknown>): void;
  /** The media's duration in seconds, when it can be read. */
  mediaDuration?(path: string): Promise<number | null>;
  /**
   * The export of a finished transcript with the automatic-export settings: after each job while the
   * automatic export is enabled, and for "Export all finished".
   */
  autoExport?(finished: FinishedTranscript): Promise<JobExportResult>;
  /** Tells the user what "Export all finished" did. */
  exportsFinished?(results: readonly JobExportResult[]): void;
  /** The end of a run that finished at least one job: notice, sound, focus. */
  runFinished?(end: { finished: number; total: number; summary: BatchSummary | null }): void;
  /** Longest wait for a run's automatic exports before its summary is built; default two minutes. */
  exportWaitMs?: number;
  log?(message: string, error?: unknown): void;
}

export interface QueueRunner {
  state(): QueueState;
  subscribe(listener: () => void): () => void;
  /** Adds the media among `items` and starts the runner; answers the number of jobs added. */
  enqueue(items: QueueItem[]): number;
  retryJob(id: string): void;
  transcribeJob(id: string): void;
  hydrate(project: TranscriptProject, savedPath: string, mediaPath: string | null, source: JobSource): string | null;
  selectJob(id: string | null): void;
  removeJob(id: string): void;
  cancelCurrent(): void;
  cancelAll(): void;
  reset(): void;
  dismissBatchSummary(): void;
  /**
   * Exports, one after the other, every finished job that has lines and no export yet (nor one being
   * written), with the automatic-export settings; each result is stored as it comes. A call while
   * one runs does nothing.
   */
  exportFinished(): Promise<void>;
  renameJob(id: string, name: string): Promise<boolean>;
  previewJobName(id: string, name: string): void;
  // Edits of a listed job, written through to its project when it has one.
  updateSegmentText(id: string, index: number, text: string): void;
  setSegmentSpeaker(id: string, index: number, speaker: number): void;
  setSpeakerName(id: string, speaker: number | string, name: string): void;
  setAllSpeakerNames(id: string, names: Record<string, string>): void;
  // Results for a project (by its writer's key), written to it whether or not a job of it is still
  // listed, and shown by every listed job of it.
  setProjectSummary(projectKey: string, summary: string): void;
  setProjectAnalysis(projectKey: string, analysis: ProjectAnalysis): void;
  setProjectThread(projectKey: string, thread: ThreadEntry[]): void;
  /** Starts a run unless one is in progress; resolves when the runner has nothing left to do. */
  start(): Promise<void>;
  /** Resolves once every project write asked for so far has settled. */
  writesSettled(): Promise<void>;
  /** Follows the backend's transcription events until the answered function is called. */
  connect(): () => void;
}

const fileExtension = (path: string) => {
  const dot = path.lastIndexOf(".");
  return dot >= 0 ? path.slice(dot + 1) : "";
};

/** The end-of-batch summary of a run from its jobs' automatic-export results. */
export function buildBatchSummary(
  total: number,
  seconds: number,
  transcribed: number,
  results: ReadonlyArray<{ name: string; result: JobExportResult }>,
): BatchSummary {
  const count = (status: JobExportResult["status"]) => results.filter(({ result }) => result.status === status).length;
  const folders = new Set(results.map(({ result }) => result.folder).filter((folder): folder is string => !!folder));
  return {
    total,
    seconds,
    transcribed,
    exported: count("exported"),
    skipped: count("skipped"),
    fallback: count("fallback"),
    failed: count("failed"),
    folder: folders.size === 1 ? [...folders][0] : null,
    exceptions: results
      .filter(({ result }) => result.status !== "exported")
      .map(({ name, result }) => ({ name, detail: result.detail || result.status || "" })),
  };
}

export function createQueueRunner(services: QueueServices): QueueRunner {
  let state: QueueState = INITIAL_QUEUE;
  const listeners = new Set<() => void>();
  let currentRun: Promise<void> | null = null;
  // Counts resets ("New"): a run's summary is shown only in the session the run belongs to.
  let sessions = 0;
  const log = services.log ?? ((message: string, error?: unknown) => console.error(message, error));

  function dispatch(action: QueueAction): void {
    const next = reduceQueue(state, action);
    if (next === state) return;
    state = next;
    for (const listener of listeners) listener();
  }

  const job = (id: string) => findJob(state, id);
  const transcriptionLanguage = () => services.setting("transcription.modelOptions").lang;

  /**
   * Writes a change to the project when it exists by the write's turn. One the disk refused stays
   * with the project's writer, which tries it again until it is written; it is said at once.
   */
  async function writeChange(projectKey: string, change: ProjectChange): Promise<ChangeOutcome> {
    const outcome = await services.writers.change(projectKey, change).catch((error): ChangeOutcome => {
      log("project write failed:", error);
      return "unwritten";
    });
    if (outcome === "unwritten") services.showError(t("projectChangesNotSaved"), t("projectChangesKept"));
    return outcome;
  }

  const track = (name: string, props: Record<string, unknown>) => {
    try {
      services.track?.(name, { source: "main", ...props });
    } catch (error) {
      log("analytics track failed", error);
    }
  };

  function trackStarted(path: string): void {
    const file_ext = fileExtension(path);
    const duration = services.mediaDuration ? services.mediaDuration(path).catch(() => null) : Promise.resolve(null);
    void duration.then((seconds) =>
      track("transcribe_started", seconds !== null && Number.isFinite(seconds) && seconds > 0
        ? { file_ext, audio_duration_seconds: Math.round(seconds) }
        : { file_ext }),
    );
  }

  /**
   * Saves a new transcript as a project on the job's writer: edits and renames asked for meanwhile
   * wait behind it and then reach the project, even when the job has left the list by then. One the
   * disk refused stays with the writer, which makes it once there is room, with the edits made
   * meanwhile; until then it counts as not written, which the page shows and closing asks about.
   */
  function saveNewProject(taken: TranscriptionJob, segments: Segment[], lang: string): void {
    const { projectKey } = taken;
    const projectsPath = services.setting("transcription.projectsPath");
    const options = {
      name: job(taken.id)?.name ?? taken.name,
      sourcePath: taken.path,
      projectsPath,
      moveSourceMedia: taken.source !== "file",
      segments,
      language: lang,
      modelPath: TRANSCRIPTION_MODEL,
      // A project made on a later try still bears the time its transcript was finished.
      createdAt: new Date(services.now()),
    };
    const created = (project: CreatedProject) => {
      dispatch({ type: "patchProject", projectKey, patch: { savedPath: project.recordPath, path: project.mediaPath } });
      services.transcriptsChanged();
    };
    void services.writers.create(projectKey, { create: () => services.projects.createProject(options), created }).then(
      (outcome) => {
        if (outcome.created) return;
        // A transcript that was paid for and could not be kept yet must never go unsaid.
        const { error } = outcome;
        const failure = error instanceof ProjectSaveError ? error : new ProjectSaveError(projectsPath ?? "", String(error));
        services.showError(t("projectNotSaved", { folder: failure.folder }), `${failure.reason} ${t("transcriptKept")}`);
      },
      (error) => log("project write failed:", error),
    );
  }

  function replaceSavedSegments(projectKey: string, segments: Segment[]): void {
    const apply = async (path: string) => {
      const written = await services.projects.updateProjectSegments(path, segments);
      if (written) services.transcriptsChanged();
      return written;
    };
    void writeChange(projectKey, { part: "segments", value: segments, apply });
  }

  /** Exports one job; while it runs the job counts as being exported, and its result is stored at once. */
  function exportJob(exportWith: NonNullable<QueueServices["autoExport"]>, finished: FinishedTranscript): Promise<JobExportResult> {
    const id = finished.job.id;
    dispatch({ type: "exportStarted", id });
    return exportWith(finished)
      .catch((error): JobExportResult => ({ status: "failed", detail: error instanceof Error ? error.message : String(error) }))
      .then((result) => {
        dispatch({ type: "exportEnded", id, result });
        return result;
      });
  }

  function startAutoExport(taken: TranscriptionJob, segments: Segment[]): Promise<JobExportResult> | null {
    if (!services.autoExport || !services.setting("transcription.autoExport").enabled || segments.length === 0) return null;
    return exportJob(services.autoExport, { job: taken, segments });
  }

  async function exportFinished(): Promise<void> {
    const exportWith = services.autoExport;
    if (!exportWith || state.exportingAll) return;
    const ids = unexportedJobs(state).map((j) => j.id);
    if (ids.length === 0) return;
    dispatch({ type: "exportingAll", running: true });
    const results: JobExportResult[] = [];
    try {
      for (const id of ids) {
        // A job removed, or exported some other way, since the start is left alone.
        const current = job(id);
        if (!current || !awaitsExport(state, current)) continue;
        results.push(await exportJob(exportWith, { job: current, segments: current.segments }));
      }
    } finally {
      dispatch({ type: "exportingAll", running: false });
    }
    if (results.length === 0) return;
    try {
      services.exportsFinished?.(results);
    } catch (error) {
      log("could not announce the exports:", error);
    }
  }

  /** `lang`: the language the transcript was asked in, which its project records. */
  function finished(taken: TranscriptionJob, segments: Segment[], seconds: number, lang: string, exports: Map<string, Promise<JobExportResult>>): void {
    dispatch({ type: "jobDone", id: taken.id, segments, seconds });
    if (services.writers.pathOf(taken.projectKey) !== null) replaceSavedSegments(taken.projectKey, segments);
    else if (services.setting("transcription.saveTranscripts") && segments.length > 0) saveNewProject(taken, segments, lang);
    const exported = startAutoExport(taken, segments);
    if (exported) exports.set(taken.id, exported);
    track("transcribe_succeeded", { duration_seconds: seconds, segments_count: segments.length });
  }

  function failed(taken: TranscriptionJob, error: unknown): boolean {
    const { code, message } = readFailure(error);
    dispatch({ type: "jobFailed", id: taken.id, code, message });
    track("transcribe_failed", { error_message: message, file_ext: fileExtension(taken.path), error_kind: failureOwner(code) });
    services.showError(t(errorKindMessages[classifyTranscriptionError(code, message)].title));
    if (!stopsBatch(code)) return false;
    const stopped = t("transcribeEngineStoppedBatchStopped");
    if (state.jobs.some((j) => j.status === "queued")) services.showError(stopped);
    dispatch({ type: "batchStopped", code, message });
    return true;
  }

  type Editable = Exclude<ProjectPart, "name">;
  type WriteTo<K extends Editable> = (savedPath: string, value: NonNullable<TranscriptionJob[K]>) => Promise<boolean>;

  /**
   * Changes every listed job of the project at once and writes the change to the project after its
   * earlier writes. Whether there is a project to write to is decided when the write's turn comes: a
   * project still being created (its media copy can take a while) takes the changes made meanwhile
   * once it exists, in order, whatever the list holds by then.
   */
  function editProject<K extends Editable>(projectKey: string, key: K, value: NonNullable<TranscriptionJob[K]>, writeTo: WriteTo<K>): void {
    dispatch({ type: "patchProject", projectKey, patch: { [key]: value } as Partial<TranscriptionJob> });
    void writeChange(projectKey, { part: key, value, apply: (path) => writeTo(path, value) } as ProjectChange);
  }

  function edit<K extends Editable>(id: string, key: K, value: NonNullable<TranscriptionJob[K]>, writeTo: WriteTo<K>): void {
    const target = job(id);
    if (target) editProject(target.projectKey, key, value, writeTo);
  }

  function editSegment(id: string, index: number, change: (segment: Segment) => Segment): void {
    const segments = job(id)?.segments;
    const current = segments?.[index];
    if (!segments || !current) return;
    const changed = change(current);
    if (changed === current) return;
    edit(id, "segments", segments.map((segment, i) => (i === index ? changed : segment)), (path, value) => services.projects.updateProjectSegments(path, value));
  }

  const writeSpeakerNames = (path: string, names: Record<string, string>) => services.projects.updateProjectSpeakerNames(path, names);

  async function waitForExports(exports: Map<string, Promise<JobExportResult>>): Promise<Map<string, JobExportResult>> {
    const results = new Map<string, JobExportResult>();
    const all = Promise.all([...exports].map(async ([id, result]) => results.set(id, await result)));
    let timer: ReturnType<typeof setTimeout> | undefined;
    const bound = new Promise<void>((resolve) => (timer = setTimeout(resolve, services.exportWaitMs ?? 120_000)));
    await Promise.race([all, bound]);
    clearTimeout(timer);
    return results;
  }

  async function runOnce(): Promise<void> {
    const session = sessions;
    const startedAt = services.now();
    const runIds = state.jobs.filter((j) => j.status === "queued").map((j) => j.id);
    dispatch({ type: "runStarted", ids: runIds, now: startedAt });
    void Promise.resolve()
      .then(() => services.keepAwakeStart())
      .catch((error) => log("Keep awake failed: ", error));
    const exports = new Map<string, Promise<JobExportResult>>();
    let succeeded = 0;
    try {
      const consent = await services.askConsent(runIds.length).catch(() => false);
      if (!consent) {
        dispatch({ type: "consentRefused", ids: runIds });
        return;
      }
      const diarize = services.setting("transcription.recognizeSpeakers");
      while (!state.cancelAllRequested) {
        const next = state.jobs.find((j) => j.status === "queued" && runIds.includes(j.id));
        if (!next) break;
        dispatch({ type: "takeUp", id: next.id, diarize, now: services.now() });
        const taken = job(next.id) ?? next;
        const began = services.monotonic();
        let stop = false;
        // Everything from here on belongs to the job: whatever throws fails it, never leaves it running.
        try {
          trackStarted(taken.path);
          // Read for every file: a language changed in the settings during a batch applies from the next file on.
          const lang = transcriptionLanguage();
          const answer = await services.transcribe({ path: taken.path, lang, diarize });
          if (state.cancelCurrentRequested || state.cancelAllRequested) {
            dispatch({ type: "jobCancelled", id: taken.id });
            track("transcribe_cancelled", { file_ext: fileExtension(taken.path) });
          } else {
            const seconds = Math.round((services.monotonic() - began) / 1000);
            finished(taken, Array.isArray(answer?.segments) ? answer.segments : [], seconds, lang, exports);
            succeeded += 1;
          }
        } catch (error) {
          if (state.cancelCurrentRequested || state.cancelAllRequested) {
            dispatch({ type: "jobCancelled", id: taken.id });
            track("transcribe_cancelled", { file_ext: fileExtension(taken.path) });
          } else {
            stop = failed(taken, error);
          }
        }
        dispatch({ type: "jobEnded" });
        if (stop) break;
      }
    } catch (error) {
      log("transcription queue failed:", error);
    } finally {
      void Promise.resolve()
        .then(() => services.keepAwakeStop())
        .catch((error) => log("Keep awake failed: ", error));
      dispatch({ type: "runEnded", ids: runIds });
    }
    if (succeeded === 0) return;
    let summary: BatchSummary | null = null;
    if (runIds.length > 1) {
      const results = await waitForExports(exports);
      const named = runIds.flatMap((id) => {
        const result = results.get(id);
        return result ? [{ name: job(id)?.name ?? id, result }] : [];
      });
      summary = buildBatchSummary(runIds.length, Math.round((services.now() - startedAt) / 1000), succeeded, named);
      if (session === sessions) dispatch({ type: "setBatchSummary", summary });
    }
    try {
      services.runFinished?.({ finished: succeeded, total: runIds.length, summary });
    } catch (error) {
      log("end of batch failed:", error);
    }
  }

  async function runWhileQueued(): Promise<void> {
    try {
      do await runOnce();
      while (state.jobs.some((j) => j.status === "queued"));
    } finally {
      currentRun = null;
    }
  }

  function start(): Promise<void> {
    if (!currentRun) currentRun = runWhileQueued();
    return currentRun;
  }

  return {
    state: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    enqueue(items) {
      const before = state.jobs.length;
      dispatch({ type: "enqueue", items });
      const added = state.jobs.length - before;
      if (added === 0) {
        if (items.length > 0) services.showError(t("supportsFormats"));
        return 0;
      }
      void start();
      return added;
    },
    retryJob(id) {
      if (!canRetry(job(id))) return;
      dispatch({ type: "retry", id });
      void start();
    },
    transcribeJob(id) {
      if (!canTranscribeSaved(job(id))) return;
      dispatch({ type: "retry", id });
      void start();
    },
    hydrate(project, savedPath, mediaPath, source) {
      const before = state;
      dispatch({ type: "hydrate", project, savedPath, mediaPath, source, projectKey: services.writers.keyFor(savedPath) });
      return state === before ? null : state.selectedId;
    },
    selectJob: (id) => dispatch({ type: "select", id }),
    removeJob: (id) => dispatch({ type: "remove", id }),
    cancelCurrent() {
      if (state.activeId === null) return;
      dispatch({ type: "cancelCurrent" });
      services.abortTranscribe();
    },
    cancelAll() {
      dispatch({ type: "cancelAll" });
      services.abortTranscribe();
    },
    reset() {
      if (state.running) services.abortTranscribe();
      sessions += 1;
      dispatch({ type: "reset" });
    },
    dismissBatchSummary: () => dispatch({ type: "setBatchSummary", summary: null }),
    exportFinished,
    previewJobName: (id, name) => dispatch({ type: "setName", id, name }),
    renameJob(id, name) {
      const wanted = name.trim();
      const target = job(id);
      if (wanted === "" || !target) return Promise.resolve(false);
      const { projectKey } = target;
      // The job bears the name at once; its project (made from it, or renamed to it) follows.
      dispatch({ type: "setName", id, name: wanted });
      const apply = async (path: string) => {
        const renamed = await services.projects.renameProject(path, wanted);
        if (!renamed) return false;
        services.writers.moved(projectKey, renamed.path);
        dispatch({ type: "patchProject", projectKey, patch: { savedPath: renamed.path, path: renamed.mediaPath } });
        services.transcriptsChanged();
        return true;
      };
      return writeChange(projectKey, { part: "name", value: wanted, apply }).then(() => true);
    },
    updateSegmentText: (id, index, text) => editSegment(id, index, (segment) => (segment.text === text ? segment : { ...segment, text })),
    setSegmentSpeaker: (id, index, speaker) => editSegment(id, index, (segment) => (segment.speaker === speaker ? segment : { ...segment, speaker })),
    setSpeakerName(id, speaker, name) {
      const target = job(id);
      if (!target) return;
      const key = String(speaker);
      const wanted = name.trim();
      const names = { ...(target.speakerNames ?? {}) };
      if ((names[key] ?? "") === wanted) return;
      if (wanted === "") delete names[key];
      else names[key] = wanted;
      edit(id, "speakerNames", names, writeSpeakerNames);
    },
    setAllSpeakerNames(id, names) {
      const target = job(id);
      if (target) edit(id, "speakerNames", { ...(target.speakerNames ?? {}), ...names }, writeSpeakerNames);
    },
    setProjectSummary(projectKey, summary) {
      const listed = state.jobs.filter((j) => j.projectKey === projectKey);
      if (listed.length > 0 && listed.every((j) => j.summary === summary)) return;
      editProject(projectKey, "summary", summary, (path, value) => services.projects.updateProjectSummary(path, value));
    },
    setProjectAnalysis: (projectKey, analysis) =>
      editProject(projectKey, "analysis", analysis, (path, value) => services.projects.updateProjectAnalysis(path, value)),
    setProjectThread: (projectKey, thread) =>
      editProject(projectKey, "thread", thread, (path, value) => services.projects.updateProjectThread(path, value)),
    start,
    writesSettled: () => services.writers.settled(),
    connect: () => services.listenTranscribeEvents((event) => dispatch({ type: "event", event, now: services.now() })),
  };
}
