// The recording that runs, as the backend says. A recording belongs to the backend from its start
// to its end, whichever screen, shortcut or prompt started it and whether or not the page that
// started it still exists: the page asks at start and after every start, and shows what it is
// told. The end of a recording is taken in here too, below every screen, so that a finished
// recording always becomes a project: behind the crash screen, and while the application closes.
import type { RecordServices } from "../shell/recordServices";
import { handleRecordError, handleRecordFinish, type RecordingEndDeps } from "./recordingEnd";

export type RecordingPhase = "idle" | "recording" | "stopping";

export interface RecordingView {
  phase: RecordingPhase;
  /** When the backend started the recording (ms since the epoch); null while idle. */
  startedAt: number | null;
}

export const IDLE_RECORDING: RecordingView = Object.freeze({ phase: "idle", startedAt: null });

/** What the main window, while it is mounted, adds to a recording's end: its queue and its error dialog. */
export type RecordingEndHooks = Pick<RecordingEndDeps, "hydrate" | "transcribeJob" | "openErrorDialog">;

export interface RecordingTiming {
  /** How often a stop asks the backend whether the recording is still there. */
  stopPollMs: number;
  /** How long a stop waits for the end's event once the backend has no recording any more. */
  endEventGraceMs: number;
}

export const RECORDING_TIMING: RecordingTiming = { stopPollMs: 1000, endEventGraceMs: 3000 };

export interface RunningRecordingServices {
  record: Pick<RecordServices, "getRecordingState" | "stopRecord" | "onFinish" | "onError" | "releaseKeepAwake">;
  /** A recording's end, but for what the store itself does and the hooks of the mounted window. */
  end: Omit<RecordingEndDeps, "endRecording" | keyof RecordingEndHooks>;
  /** Told when a recording's end is being taken in (the home screen leaves its record panel). */
  recordingEnded(): void;
  log(message: string, error?: unknown): void;
  timing?: RecordingTiming;
}

export interface RunningRecording {
  view(): RecordingView;
  subscribe(listener: () => void): () => void;
  /** Asks the backend what runs now: at start, after a start, after a refused start. */
  sync(): Promise<void>;
  /** Stops the running recording; resolves once its end has been taken in (a finished one is a project). */
  stop(): Promise<void>;
  /** Resolves once no recording's end is still being taken in. */
  settled(): Promise<void>;
  /** The mounted main window's part of a recording's end, until the answered function is called. */
  attach(hooks: RecordingEndHooks): () => void;
  /** Listens for the ends of recordings and asks the backend what runs; answers the function that stops it. */
  connect(): () => void;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function createRunningRecording(services: RunningRecordingServices): RunningRecording {
  const timing = services.timing ?? RECORDING_TIMING;
  let view: RecordingView = IDLE_RECORDING;
  // Counts the ends taken in: an answer of the backend asked for before an end is out of date.
  let ends = 0;
  let hooks: RecordingEndHooks | null = null;
  const takingIn = new Set<Promise<void>>();
  const listeners = new Set<() => void>();

  const show = (next: RecordingView) => {
    if (next.phase === view.phase && next.startedAt === view.startedAt) return;
    view = next;
    for (const listener of listeners) listener();
  };

  async function sync(): Promise<void> {
    const asked = ends;
    let state;
    try {
      state = await services.record.getRecordingState();
    } catch (error) {
      services.log("Could not ask whether a recording runs:", error);
      return;
    }
    if (asked !== ends) return;
    if (state === null) show(IDLE_RECORDING);
    else show({ phase: state.phase === "recording" && view.phase !== "stopping" ? "recording" : "stopping", startedAt: state.startedAt });
  }

  const endDeps = (): RecordingEndDeps => ({
    ...services.end,
    endRecording: () => {
      ends += 1;
      show(IDLE_RECORDING);
      services.recordingEnded();
      void services.record.releaseKeepAwake().catch((error) => services.log("Keep awake release failed: ", error));
    },
    hydrate: (...args) => (hooks ? hooks.hydrate(...args) : null),
    transcribeJob: (jobId) => hooks?.transcribeJob(jobId),
    openErrorDialog: (log) => hooks?.openErrorDialog(log),
  });

  function takeIn(end: () => Promise<void> | void): void {
    const run = Promise.resolve()
      .then(end)
      .catch((error) => services.log("Could not take in the recording's end:", error));
    takingIn.add(run);
    void run.finally(() => takingIn.delete(run));
  }

  async function settled(): Promise<void> {
    while (takingIn.size > 0) await Promise.all([...takingIn]);
  }

  /** Waits for the end of the recording being stopped; the backend is asked now and then in case its event never comes. */
  async function ended(endsBefore: number): Promise<void> {
    let goneSince: number | null = null;
    while (ends === endsBefore) {
      await sleep(timing.stopPollMs);
      if (ends !== endsBefore) break;
      const state = await services.record.getRecordingState().catch(() => undefined);
      if (state !== null) {
        goneSince = null;
        continue;
      }
      goneSince ??= Date.now();
      if (Date.now() - goneSince >= timing.endEventGraceMs) {
        services.log("The recording ended without its event; the page shows none.");
        ends += 1;
        show(IDLE_RECORDING);
        services.recordingEnded();
      }
    }
    await settled();
  }

  return {
    view: () => view,
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    sync,
    async stop() {
      if (view.phase === "idle") return settled();
      const endsBefore = ends;
      show({ ...view, phase: "stopping" });
      try {
        await services.record.stopRecord();
      } catch (error) {
        await sync();
        throw error;
      }
      await ended(endsBefore);
    },
    settled,
    attach(next) {
      hooks = next;
      return () => {
        if (hooks === next) hooks = null;
      };
    },
    connect() {
      const offFinish = services.record.onFinish((payload) => takeIn(() => handleRecordFinish(payload, endDeps())));
      const offError = services.record.onError((payload) => takeIn(() => handleRecordError(payload, endDeps())));
      void sync();
      return () => {
        offFinish();
        offError();
      };
    },
  };
}
