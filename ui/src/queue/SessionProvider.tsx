// The transcription session of the main window (`useSession`): one queue runner for the page's
// lifetime, bound to the backend, the project store and the settings, and the frame's view of it.
import { createContext, useCallback, useContext, useEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from "react";
import { showToast } from "../components/toasts";
import { FrameSessionContext, type FrameSession } from "./frameSession";
import { readSetting } from "../settings/typedSetting";
import { errorText, keepAwakeStart, keepAwakeStop } from "../shell";
import { baseName } from "../shell/fileServices";
import { setPanel } from "./inputPanel";
import { abortTranscribe, globFiles, listenTranscribeEvents, openFilesDialog, pickMediaPaths, transcribe } from "../shell/queueServices";
import { announceExports, runAutoExport } from "../export/autoExport";
import { useUpdater } from "../export/UpdaterContext";
import { notifyTranscriptsChanged, projectStore } from "../projects/projectStore";
import { projectWriters } from "../projects/projectWriters";
import { useConsentRequestIfProvided } from "./CloudConsentProvider";
import { announceRunEnd, trackEvent } from "./endOfBatch";
import { browseMedia, expandPaths } from "./expandPaths";
import { localMediaDuration, shellAnalyticsServices, shellEndOfBatchServices } from "./shellEndOfBatch";
import { createQueueRunner, type QueueRunner, type QueueServices } from "./queueRunner";
import { hasResults, queueMode, selectedJob, unexportedJobs, type JobSource, type QueueMode, type QueueState, type TranscriptionJob } from "./queueState";

export type ConsentRequest = (count: number) => Promise<boolean>;

export interface SessionValue {
  mode: QueueMode;
  /** The queue's state and its operations. */
  queue: QueueRunner & QueueState & { selectedJob: TranscriptionJob | null; hasResults: boolean; unexportedCount: number };
  /** True while a dropped or picked folder is being listed. */
  collectingFolder: boolean;
  /** Turns paths (files or folders) into queued jobs. */
  addPaths(paths: readonly string[], source?: JobSource): Promise<void>;
  /** Lets the user pick media files and queues them; answers whether anything was picked. */
  browse(): Promise<boolean>;
  /** Empties the queue. */
  startNew(): void;
  /** Exports every finished job that was not exported yet, as the automatic export would. */
  exportFinished(): Promise<void>;
}

const SessionContext = createContext<SessionValue | null>(null);

export function useSession(): SessionValue {
  const session = useContext(SessionContext);
  if (!session) throw new Error("useSession must be used inside <SessionProvider>");
  return session;
}

// Without a consent provider nothing may leave the machine.
const refuseConsent: ConsentRequest = () => Promise.resolve(false);

function shellQueueServices(askConsent: () => ConsentRequest): QueueServices {
  return {
    transcribe: (request) => transcribe(request),
    abortTranscribe: () => void abortTranscribe().catch((error) => console.error("could not cancel the transcription:", error)),
    listenTranscribeEvents: (handler) =>
      listenTranscribeEvents({
        progress: (value) => handler({ kind: "progress", value }),
        stage: (stage) => handler({ kind: "stage", stage }),
        segment: (segment) => handler({ kind: "segment", segment }),
      }),
    keepAwakeStart: () => keepAwakeStart("queue", { display: true, idle: true }),
    keepAwakeStop: () => keepAwakeStop("queue"),
    askConsent: (count) => askConsent()(count),
    track: (name, props) => trackEvent(shellAnalyticsServices, name, props),
    mediaDuration: localMediaDuration,
    runFinished: (end) => announceRunEnd(shellEndOfBatchServices, end),
    autoExport: runAutoExport,
    exportsFinished: announceExports,
    projects: projectStore,
    writers: projectWriters,
    setting: readSetting,
    now: () => Date.now(),
    monotonic: () => performance.now(),
    transcriptsChanged: notifyTranscriptsChanged,
    showError: (message, description) => void showToast({ kind: "error", title: message, description }),
    log: (message, error) => console.error(message, error === undefined ? "" : errorText(error)),
  };
}

/** `askConsent` replaces the consent dialog's request (the one of `CloudConsentProvider` above). */
export function SessionProvider({ children, askConsent }: { children: ReactNode; askConsent?: ConsentRequest }) {
  const provided = useConsentRequestIfProvided();
  const consent = askConsent ?? provided ?? refuseConsent;
  const [consentRef] = useState(() => ({ current: consent }));
  consentRef.current = consent;
  const [runner] = useState(() => createQueueRunner(shellQueueServices(() => consentRef.current)));
  useEffect(() => runner.connect(), [runner]);
  const state = useSyncExternalStore(runner.subscribe, runner.state);
  const [collectingFolder, setCollectingFolder] = useState(false);

  const addPaths = useCallback(async (paths: readonly string[], source: JobSource = "file") => {
    const items = await expandPaths(paths, source, {
      globFiles,
      baseName,
      includeSubFolders: () => readSetting("transcription.advancedOptions").includeSubFolders,
      setCollectingFolder,
    });
    if (items.length > 0) runner.enqueue(items);
  }, [runner]);

  const browse = useCallback(async () => {
    const paths = await browseMedia({ pickMediaPaths, openFilesDialog });
    if (!paths) return false;
    await addPaths(paths, "file");
    return true;
  }, [addPaths]);

  // A new session starts from the home screen's drop zone.
  const startNew = useCallback(() => {
    runner.reset();
    setPanel("none");
  }, [runner]);

  const session = useMemo<SessionValue>(() => ({
    mode: queueMode(state),
    queue: { ...runner, ...state, selectedJob: selectedJob(state), hasResults: hasResults(state), unexportedCount: unexportedJobs(state).length },
    collectingFolder,
    addPaths,
    browse,
    startNew,
    exportFinished: runner.exportFinished,
  }), [runner, state, collectingFolder, addPaths, browse, startNew]);

  const { availableUpdate } = useUpdater();
  const frame = useMemo<FrameSession>(() => ({
    mode: session.mode,
    jobs: state.jobs,
    running: state.running,
    selectedJobId: state.selectedId,
    updateAvailable: availableUpdate,
    onFilesDropped: (paths) => void addPaths(paths, "file").catch((error) => console.error("could not add the dropped files:", error)),
  }), [session.mode, state, addPaths, availableUpdate]);

  return (
    <SessionContext.Provider value={session}>
      <FrameSessionContext.Provider value={frame}>{children}</FrameSessionContext.Provider>
    </SessionContext.Provider>
  );
}
