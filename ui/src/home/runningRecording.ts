// The recording that runs, as the backend says, and the recordings that have finished. A recording
// belongs to the backend from its start until exactly one page has made it a project, whichever
// screen, shortcut or prompt started it and whether or not the page that started it still exists.
// The page asks what runs whenever its event stream (re)connects and shows what it is told. Every
// start goes through here, so a Stop pressed while a start is on its way still reaches the backend.
// Finished recordings are taken here too, below every screen (behind the crash screen, and while
// the application closes): the backend answers each to one caller only, so each becomes exactly one
// project however many pages listen, and one that finished while no page listened is taken later.
import { readRecordStorage, readSilentDevices, type RecordingInProgress, type RecordServices, type RecordStorage, type TakenRecording } from "../shell/recordServices";
import { handleRecordError, saveFinishedRecording, type RecordingProjectDeps } from "./recordingEnd";
import { memoryTakeNotes, settleNotedTakes, type TakeNotes } from "./recordingHandover";

export type RecordingPhase = "idle" | "starting" | "recording" | "stopping";

export interface RecordingView {
  phase: RecordingPhase;
  /** When the backend started the recording (ms since the epoch); null while idle or starting. */
  startedAt: number | null;
}

export const IDLE_RECORDING: RecordingView = Object.freeze({ phase: "idle", startedAt: null });

/** The disk refuses the recording's audio, as last told: the warning the recording's controls show. */
export interface StorageWarning {
  storage: RecordStorage;
  /** When it was told (ms since the epoch): the memory's room is counted down from here. */
  toldAt: number;
}

/** What the main window, while it is mounted, adds to a recording's end: its queue and its error dialog. */
export interface RecordingEndHooks {
  hydrate: RecordingProjectDeps["hydrate"];
  transcribeJob(jobId: string): void;
  openErrorDialog(log: string): void;
}

export interface RecordingTiming {
  /** How often a stop, or closing, asks the backend whether the recording is still there. */
  stopPollMs: number;
  /** How long a stop waits for the end's event once the backend has no recording any more. */
  endEventGraceMs: number;
}

export const RECORDING_TIMING: RecordingTiming = { stopPollMs: 1000, endEventGraceMs: 3000 };

/** The backend's own refusal of a second recording, said before asking it. */
export const ALREADY_RECORDING = "A recording is already running";

export interface RunningRecordingServices {
  record: Pick<
    RecordServices,
    | "getRecordingState"
    | "takeFinishedRecordings"
    | "recordingSaved"
    | "returnFinishedRecording"
    | "getRecordingTake"
    | "stopRecord"
    | "onFinish"
    | "onError"
    | "onStarted"
    | "onStorage"
    | "onSilence"
    | "onEventsConnected"
    | "keepAwake"
    | "releaseKeepAwake"
  >;
  /** Making a project of a finished recording, but for the backend's part and the hooks of the mounted window. */
  end: Omit<RecordingProjectDeps, "hydrate" | "transcribeJob" | "recordingSaved" | "returnFinishedRecording" | "getRecordingTake" | "takeNotes">;
  /** Where the takes being handed over are noted (default: in memory). */
  takeNotes?: TakeNotes;
  /** Told once per recording when its end shows (the home screen leaves its record panel). */
  recordingEnded(): void;
  log(message: string, error?: unknown): void;
  timing?: RecordingTiming;
}

export interface RunningRecording {
  view(): RecordingView;
  /** While the disk refuses the running recording's audio: what the backend last told of it; else null. */
  storageWarning(): StorageWarning | null;
  /** The names of the running recording's devices that give no audio now, as the backend last told. */
  silentDevices(): readonly string[];
  /** Told when the view, the storage warning or the silent devices change. */
  subscribe(listener: () => void): () => void;
  /** Asks the backend what runs now and shows it. */
  sync(): Promise<void>;
  /**
   * Starts a recording with `begin` (the backend's start), showing it as starting until the backend
   * answers; rejects as `begin` does, and at once while a recording already shows.
   */
  start(begin: () => Promise<unknown>): Promise<void>;
  /** Stops the recording shown, also one still starting; resolves once its end shows and what was taken is a project. */
  stop(): Promise<void>;
  /**
   * For closing: stops whatever records and resolves once no recording runs and every finished one
   * is a project (or went back to the backend after this page failed to make it one). Rejects when
   * the backend cannot be asked or told: the process must stay.
   */
  finish(): Promise<void>;
  /** Resolves once no finished recording is being taken in. */
  settled(): Promise<void>;
  /** Whether a taken recording's project is being made (a reload now would leave it unsaved until the next start). */
  busy(): boolean;
  /** The mounted main window's part of a recording's end, until the answered function is called. */
  attach(hooks: RecordingEndHooks): () => void;
  /** Listens for the ends of recordings and for the event channel's connections; answers the function that stops it. */
  connect(): () => void;
}

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms));

export function createRunningRecording(services: RunningRecordingServices): RunningRecording {
  const timing = services.timing ?? RECORDING_TIMING;
  const { record, log } = services;
  const takeNotes = services.takeNotes ?? memoryTakeNotes();
  let view: RecordingView = IDLE_RECORDING;
  // Bumped by every start, answered start and end: an answer of the backend asked for before is out of date.
  let generation = 0;
  // Counts the ends shown: a stop waits for the next one.
  let ends = 0;
  // From a start until the backend answers it: what the backend says meanwhile may predate it.
  let startPending = false;
  let hooks: RecordingEndHooks | null = null;
  const listeners = new Set<() => void>();
  // Finished recordings this page could not make a project of; they await again, and closing does not wait for them.
  const returned = new Set<string>();
  let storageWarning: StorageWarning | null = null;
  // Counts the storage events: a state asked for before the last one is older than it.
  let storageTold = 0;
  let silentDevices: readonly string[] = [];
  let silenceTold = 0;

  const tell = () => {
    for (const listener of listeners) listener();
  };

  const showStorage = (storage: RecordStorage | null) => {
    const next = storage && !storage.writing ? { storage, toldAt: Date.now() } : null;
    if (next === null && storageWarning === null) return;
    storageWarning = next;
    tell();
  };

  const showSilence = (names: readonly string[]) => {
    if (names.length === silentDevices.length && names.every((name, index) => name === silentDevices[index])) return;
    silentDevices = names;
    tell();
  };

  // The keep-awake tag follows what the page shows: held from a start (or a recording found) to its end.
  const show = (next: RecordingView) => {
    if (next.phase === view.phase && next.startedAt === view.startedAt) return;
    const wasIdle = view.phase === "idle";
    view = next;
    if (wasIdle && next.phase !== "idle") void record.keepAwake().catch((error) => log("Keep awake failed: ", error));
    if (!wasIdle && next.phase === "idle") void record.releaseKeepAwake().catch((error) => log("Keep awake release failed: ", error));
    tell();
  };

  // The phase shown now (read through a call: a start's awaits may change it).
  const phaseNow = (): RecordingPhase => view.phase;

  // A recording whose devices have not all delivered yet shows as starting: its time does not count yet.
  const showRunning = (running: RecordingInProgress) => {
    const startedAt = running.phase === "starting" ? null : running.startedAt;
    if (view.phase === "stopping" || running.phase === "finishing") show({ phase: "stopping", startedAt: startedAt ?? view.startedAt });
    else show({ phase: running.phase, startedAt });
  };

  const toIdle = () => {
    generation += 1;
    ends += 1;
    storageWarning = null;
    silentDevices = [];
    show(IDLE_RECORDING);
  };

  /** The shown recording has ended: once per recording. A start on its way is judged once answered. */
  const endShown = () => {
    if (view.phase === "idle" || startPending) return;
    toIdle();
    services.recordingEnded();
  };

  async function sync(): Promise<void> {
    const asked = generation;
    const toldBefore = storageTold;
    const silenceBefore = silenceTold;
    let state;
    try {
      state = await record.getRecordingState();
    } catch (error) {
      log("Could not ask whether a recording runs:", error);
      return;
    }
    if (asked !== generation || startPending) return;
    // A storage event that came meanwhile is newer than this answer.
    if (toldBefore === storageTold) showStorage(readRecordStorage(state.running?.storage ?? null));
    if (silenceBefore === silenceTold) showSilence(readSilentDevices(state.running));
    if (state.running === null) endShown();
    else showRunning(state.running);
  }

  // ---- taking finished recordings, one take after the other ----

  let chain: Promise<void> = Promise.resolve();
  // A take asked for that has not begun yet: later asks join it.
  let waiting: Promise<void> | null = null;
  let taking = 0;

  const projectDeps = (): RecordingProjectDeps => ({
    log,
    ...services.end,
    recordingSaved: (id, take, audioPath) => record.recordingSaved(id, take, audioPath),
    returnFinishedRecording: (id, take) => record.returnFinishedRecording(id, take),
    getRecordingTake: (id, take) => record.getRecordingTake(id, take),
    takeNotes,
    hydrate: (...args) => (hooks ? hooks.hydrate(...args) : null),
    transcribeJob: (jobId) => hooks?.transcribeJob(jobId),
  });

  // The takes whose projects are being made: a reload now would leave one to settle after it.
  const saving = new Set<string>();

  async function saveTaken(recording: TakenRecording): Promise<void> {
    saving.add(recording.take);
    try {
      await makeProjectOfTaken(recording);
    } finally {
      saving.delete(recording.take);
    }
  }

  async function makeProjectOfTaken(recording: TakenRecording): Promise<void> {
    if (await saveFinishedRecording(recording, projectDeps())) return;
    // Not saved, it went back to the backend: it awaits again, and closing does not wait for it,
    // unless its disk has no room for it: the backend then shows it as stopped and waiting for room
    // until it is saved, as it does for a recording whose audio the disk refuses.
    returned.add(recording.id);
    await sync();
  }

  /** Takes a reload or a lost answer left unsettled: the backend says how each ended. */
  async function settleLeftTakes(): Promise<void> {
    const deps = projectDeps();
    const projects = await settleNotedTakes(saving, { ...deps, refused: (reason) => log("The backend refused a recording's project:", reason), log });
    if (projects.length > 0) services.end.notifyTranscriptsChanged();
  }

  async function takeOnce(): Promise<void> {
    await settleLeftTakes();
    const { recordings, failedRecoveries } = await record.takeFinishedRecordings();
    const { showError, messageText } = services.end;
    for (const { folder, reason } of failedRecoveries) showError(messageText("recordingRecoveryFailed", { folder, reason }));
    for (const recording of recordings) await saveTaken(recording);
  }

  /** Takes what awaits its project and makes projects of it; rejects when the backend cannot be asked. */
  function take(): Promise<void> {
    if (waiting) return waiting;
    taking += 1;
    const run = chain.then(() => {
      waiting = null;
      return takeOnce();
    });
    waiting = run;
    chain = run.catch(() => {}).finally(() => void (taking -= 1));
    return run;
  }

  const takeLogged = () => void take().catch((error) => log("Could not take the finished recordings:", error));

  async function settled(): Promise<void> {
    while (taking > 0) await chain;
  }

  // ---- stopping ----

  /** Waits for the end of the recording being stopped; the backend is asked now and then in case its event never comes. */
  async function ended(endsBefore: number): Promise<void> {
    let goneSince: number | null = null;
    while (ends === endsBefore) {
      await sleep(timing.stopPollMs);
      if (ends !== endsBefore) break;
      if (startPending) continue;
      const asked = generation;
      const state = await record.getRecordingState().catch(() => undefined);
      if (state === undefined || state.running !== null || asked !== generation) {
        goneSince = null;
        continue;
      }
      goneSince ??= Date.now();
      if (Date.now() - goneSince >= timing.endEventGraceMs) {
        log("The recording ended without its event; the page shows none.");
        endShown();
        takeLogged();
      }
    }
    await settled();
  }

  async function stop(): Promise<void> {
    if (view.phase === "idle") return settled();
    const endsBefore = ends;
    // A second Stop only waits for the end the first one asked for.
    if (view.phase !== "stopping") {
      show({ ...view, phase: "stopping" });
      try {
        await record.stopRecord();
      } catch (error) {
        // The recording goes on: it shows again as it was, unless the backend says otherwise.
        if (ends === endsBefore) show({ phase: startPending ? "starting" : "recording", startedAt: view.startedAt });
        if (!startPending) await sync();
        throw error;
      }
    }
    await ended(endsBefore);
  }

  return {
    view: () => view,
    storageWarning: () => storageWarning,
    silentDevices: () => silentDevices,
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
    sync,
    async start(begin) {
      if (view.phase !== "idle") throw new Error(ALREADY_RECORDING);
      startPending = true;
      generation += 1;
      show({ phase: "starting", startedAt: null });
      try {
        await begin();
      } catch (error) {
        startPending = false;
        generation += 1;
        // Refused, perhaps because another recording runs: the backend says which, else none shows.
        const asked = generation;
        const state = await record.getRecordingState().catch(() => null);
        if (asked === generation) {
          if (state?.running) showRunning(state.running);
          else toIdle();
        }
        throw error;
      }
      startPending = false;
      generation += 1;
      if (phaseNow() === "stopping") {
        // The Stop went out while the start was on its way. A backend that was already opening the
        // devices stops the recording as soon as it has started; one that had not yet heard of the
        // start missed the Stop, and is told again.
        const state = await record.getRecordingState().catch(() => null);
        const phase = state?.running?.phase;
        if (phase === "starting" || phase === "recording") await record.stopRecord().catch((error) => log("Could not stop the recording:", error));
      }
      await sync();
    },
    stop,
    async finish() {
      for (;;) {
        await sync();
        if (view.phase !== "idle") await stop();
        await settled();
        const state = await record.getRecordingState();
        // One held back until its disk has room cannot be taken now: like one this page gave back, it is not waited for.
        const unsaved = state.awaiting.some((recording) => !returned.has(recording.id) && recording.heldForRoom !== true);
        if (state.running === null && !unsaved) return;
        if (unsaved) await take();
        await sleep(timing.stopPollMs);
      }
    },
    settled,
    busy: () => saving.size > 0,
    attach(next) {
      hooks = next;
      return () => {
        if (hooks === next) hooks = null;
      };
    },
    connect() {
      // A finished recording (or one an earlier run left, finished now) awaits its project. Whether
      // the shown recording has ended is the backend's word: a newer one may run while an older
      // one finishes, and must not blink off.
      const offFinish = record.onFinish(() => {
        takeLogged();
        void sync();
      });
      // The starting recording records now: the backend says since when.
      const offStarted = record.onStarted(() => void sync());
      const offError = record.onError((payload) => {
        handleRecordError(payload, {
          ...services.end,
          endRecording: endShown,
          openErrorDialog: (text) => hooks?.openErrorDialog(text),
        });
        void sync();
      });
      // Sent at once when the disk refuses the audio, now and then while it does, and when it takes it again.
      const offStorage = record.onStorage((storage) => {
        storageTold += 1;
        showStorage(storage);
        // Told of a recording this page does not show yet: the backend says which.
        if (storageWarning && view.phase === "idle") void sync();
      });
      // Sent when a device of the running recording stops giving audio, and when it gives some again.
      const offSilence = record.onSilence((names) => {
        silenceTold += 1;
        showSilence(names);
        if (names.length > 0 && view.phase === "idle") void sync();
      });
      // Events sent while the channel was down never arrive: ask again at every connection.
      const offConnected = record.onEventsConnected(() => {
        void sync();
        takeLogged();
      });
      return () => {
        offFinish();
        offStarted();
        offError();
        offStorage();
        offSilence();
        offConnected();
      };
    },
  };
}
