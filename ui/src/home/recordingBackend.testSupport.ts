// Tests' stand-in for the backend's recordings, shared by the pages of a test: it runs at most one
// recording, keeps each finished one until a page takes it (a take answers it to one caller only,
// with a token of its own), decides each take once (saved or given back: a repeated call answers
// the same, a contrary one is refused) and delivers the events to every page whose event channel is
// up. Its calls are spies, so a test can hold or fail one, and it can lose a call's answer after
// acting on it, as the browser front end's bridge may.
import { vi } from "vitest";
import { t } from "../i18n";
import type {
  AudioDevice,
  FailedRecovery,
  FinishedRecording,
  RecordingInProgress,
  RecordServices,
  RecordStorage,
  TakenRecording,
  TakeStanding,
} from "../shell/recordServices";
import type { TakeNotes } from "./recordingHandover";
import { createRunningRecording, type RunningRecordingServices } from "./runningRecording";

type Handler = (payload: unknown) => void;

interface Channel {
  up: boolean;
  finish: Set<Handler>;
  error: Set<Handler>;
  level: Set<Handler>;
  storage: Set<Handler>;
  silence: Set<Handler>;
  started: Set<Handler>;
  connected: Set<() => void>;
}

export type FakeRecordingBackend = ReturnType<typeof fakeRecordingBackend>;

export function fakeRecordingBackend(devices: AudioDevice[] = []) {
  const backend = {
    running: null as RecordingInProgress | null,
    awaiting: [] as FinishedRecording[],
    failedRecoveries: [] as FailedRecovery[],
    /** What the pages told of each taken recording, in order: "saved <id>" or "returned <id>". */
    outcomes: [] as string[],
    /** Why the backend refuses the next handovers (the project's copy falls short); null takes them. */
    refuseSaves: null as string | null,
    /** Whether a recording, once started, waits for `audioArrives` before it records (its devices are slow). */
    slowDevices: false,
    /**
     * Whether the working folder's disk has room to save what awaits. Without it, a recording that
     * ends or is given back waits for room: the state shows it finishing on a full disk until `roomReturns`.
     */
    room: true,
  };
  // What each page holds, by recording, and how each take ended, by take.
  const taken = new Map<string, TakenRecording>();
  const decided = new Map<string, TakeStanding>();
  // The calls whose next answer is lost: on its way back after the backend acted on the call, or
  // with the call itself, which never reaches the backend.
  const LOST = "bridge: cannot reach the application: TypeError: Failed to fetch";
  const losing = new Map<string, "answer" | "call">();
  const reach = (call: string) => {
    if (losing.get(call) !== "call") return;
    losing.delete(call);
    throw LOST;
  };
  const answer = <T,>(call: string, value: T): T => {
    if (losing.get(call) !== "answer") return value;
    losing.delete(call);
    throw LOST;
  };
  const channels: Channel[] = [];
  let made = 0;
  let takes = 0;
  // A start held by `holdStarts` until `answerStart`, and whether a stop came meanwhile.
  let heldStart: { answer(): void; stopAsked: boolean } | null = null;
  let holding = false;

  const deliver = (kind: "finish" | "error" | "level" | "storage" | "silence" | "started", payload: unknown) => {
    for (const channel of channels) if (channel.up) for (const handler of [...channel[kind]]) handler(payload);
  };

  /** The working folder the recordings wait in for room, and the storage a state tells of one. */
  const WORKING_FOLDER = "/work/day";
  const noRoom: RecordStorage = {
    writing: false,
    reason: "No space left on device",
    diskFull: true,
    folder: WORKING_FOLDER,
    heldSeconds: 0,
    canHoldSeconds: 0,
    lostSeconds: 0,
  };
  const waitForRoomIfShort = (recording: FinishedRecording) => {
    if (!backend.room) backend.running = { phase: "finishing", startedAt: recording.startedAt, devices: [], recordingName: recording.recordingName, storage: noRoom };
  };

  const begin = (chosen: readonly AudioDevice[], recordingName: string | null, stopped: boolean) => {
    const phase = stopped ? "finishing" : backend.slowDevices ? "starting" : "recording";
    backend.running = { phase, startedAt: Date.now(), devices: [...chosen], recordingName };
  };

  /** One page's side of the backend; its event channel is up at once unless `connected` is false. */
  function page({ connected = true } = {}) {
    const channel: Channel = {
      up: connected,
      finish: new Set(),
      error: new Set(),
      level: new Set(),
      storage: new Set(),
      silence: new Set(),
      started: new Set(),
      connected: new Set(),
    };
    channels.push(channel);
    const on = (set: Set<Handler>) => (handler: Handler) => {
      set.add(handler);
      return () => void set.delete(handler);
    };
    const services = {
      getAudioDevices: vi.fn(async () => devices),
      startRecord: vi.fn(async (chosen: readonly AudioDevice[], recordingName: string | null) => {
        if (backend.running?.phase === "recording" || backend.running?.phase === "starting" || heldStart) throw "A recording is already running";
        if (!holding) {
          begin(chosen, recordingName, false);
          return null;
        }
        await new Promise<void>((answer) => (heldStart = { answer, stopAsked: false }));
        begin(chosen, recordingName, heldStart!.stopAsked);
        heldStart = null;
        return null;
      }),
      // Answered after a round trip, as over the bridge: what the backend holds then.
      getRecordingState: vi.fn(async () => {
        await Promise.resolve();
        return { running: backend.running, awaiting: [...backend.awaiting] };
      }),
      // Those held back until their disk has room stay the backend's.
      takeFinishedRecordings: vi.fn(async () => {
        const held = backend.awaiting.filter((recording) => recording.heldForRoom === true);
        const recordings = backend.awaiting
          .splice(0, backend.awaiting.length, ...held)
          .filter((recording) => recording.heldForRoom !== true)
          .map((recording) => ({ ...recording, take: `take-${++takes}` }));
        for (const recording of recordings) taken.set(recording.id, recording);
        return { recordings, failedRecoveries: backend.failedRecoveries.splice(0) };
      }),
      // The page's copy is checked before the recording is let go of.
      recordingSaved: vi.fn(async (id: string, take: string, audioPath: string) => {
        reach("recordingSaved");
        const before = decided.get(take);
        if (before?.state === "saved" && before.audioPath === audioPath) return answer("recordingSaved", null);
        if (before) throw `The recording "${id}" was ${before.state === "saved" ? "saved already" : "given back"}`;
        if (taken.get(id)?.take !== take) throw `No taken recording has the id "${id}"`;
        if (backend.refuseSaves !== null) throw backend.refuseSaves;
        backend.outcomes.push(`saved ${id}`);
        taken.delete(id);
        decided.set(take, { state: "saved", audioPath });
        return answer("recordingSaved", null);
      }),
      returnFinishedRecording: vi.fn(async (id: string, take: string) => {
        reach("returnFinishedRecording");
        const before = decided.get(take);
        if (before?.state === "givenBack") return answer("returnFinishedRecording", null);
        if (before) throw `The recording "${id}" was saved in the project whose audio is ${before.audioPath}; it cannot be given back`;
        const held = taken.get(id);
        if (held?.take !== take) throw `No taken recording has the id "${id}"`;
        backend.outcomes.push(`returned ${id}`);
        const { take: _, ...recording } = held;
        backend.awaiting.push(recording);
        waitForRoomIfShort(recording);
        taken.delete(id);
        decided.set(take, { state: "givenBack", audioPath: null });
        return answer("returnFinishedRecording", null);
      }),
      getRecordingTake: vi.fn(async (id: string, take: string): Promise<TakeStanding> => {
        const before = decided.get(take);
        if (before) return before;
        return { state: taken.get(id)?.take === take ? "undecided" : "unknown", audioPath: null };
      }),
      // Honoured also while a start is on its way: that recording stops as soon as it has started.
      stopRecord: vi.fn(async () => {
        if (heldStart) heldStart.stopAsked = true;
        else if (backend.running) backend.running = { ...backend.running, phase: "finishing" };
      }),
      onLevel: on(channel.level),
      onFinish: on(channel.finish),
      onError: on(channel.error),
      onStarted: on(channel.started),
      onStorage: on(channel.storage) as RecordServices["onStorage"],
      onSilence: on(channel.silence) as RecordServices["onSilence"],
      onEventsConnected: (handler: () => void) => {
        channel.connected.add(handler);
        if (channel.up) queueMicrotask(() => channel.connected.has(handler) && handler());
        return () => void channel.connected.delete(handler);
      },
      keepAwake: vi.fn(async () => null),
      releaseKeepAwake: vi.fn(async () => null),
    } satisfies RecordServices;
    return {
      services,
      /** The page's event channel (re)connects. */
      connect() {
        channel.up = true;
        for (const handler of [...channel.connected]) handler();
      },
      /** The page's event channel drops: events pass it by. */
      drop() {
        channel.up = false;
      },
    };
  }

  return {
    backend,
    page,
    /** Holds every start until `answerStart`. */
    holdStarts() {
      holding = true;
    },
    answerStart() {
      heldStart?.answer();
    },
    /**
     * The next `call` fails on its way as the bridge says when it cannot reach the backend: its
     * answer is lost after the backend acted on it ("answer"), or the call itself is ("call").
     */
    loseNext(call: "recordingSaved" | "returnFinishedRecording", what: "answer" | "call") {
      losing.set(call, what);
    },
    /** The recording ends and awaits its project; every page listening hears "record_finish". */
    finish(name = "take.wav", extra: Partial<FinishedRecording> = {}): FinishedRecording {
      const recording: FinishedRecording = {
        id: `rec-${++made}`,
        path: `${WORKING_FOLDER}/${name}`,
        name,
        warning: null,
        startedAt: backend.running?.startedAt ?? 0,
        recordingName: null,
        recovered: false,
        ...extra,
      };
      backend.running = null;
      backend.awaiting.push(recording);
      waitForRoomIfShort(recording);
      deliver("finish", { path: recording.path, name: recording.name, warning: recording.warning });
      return recording;
    },
    /** The disk has room again: what waited for it no longer shows, and every page listening hears "record_finish" of what awaits. */
    roomReturns() {
      backend.room = true;
      if (backend.running?.storage === noRoom) backend.running = null;
      for (const recording of backend.awaiting) deliver("finish", { path: recording.path, name: recording.name, warning: recording.warning });
    },
    /** The starting recording's devices deliver their first audio at `startedAt`: it records, and every page listening hears "record_started". */
    audioArrives(startedAt = Date.now()) {
      if (backend.running?.phase !== "starting") return;
      backend.running = { ...backend.running, phase: "recording", startedAt };
      deliver("started", { startedAt });
    },
    /** The recording fails; every page listening hears "record_error". */
    fail(message: string) {
      backend.running = null;
      deliver("error", { message });
    },
    level(value: number) {
      deliver("level", value);
    },
    /** What the backend tells of the running recording's writes: every page listening hears "record_storage". */
    storage(storage: RecordStorage | null) {
      deliver("storage", storage);
    },
    /** Which devices of the running recording give no audio now: every page listening hears "record_silence". */
    silence(silentDevices: string[]) {
      if (backend.running) backend.running = { ...backend.running, silentDevices };
      deliver("silence", silentDevices);
    },
  };
}

/** A page's running recording over the fake backend, connected, with what it did written down. */
export function recordingPage(
  fake: FakeRecordingBackend,
  options: {
    connected?: boolean;
    end?: Partial<RunningRecordingServices["end"]>;
    recordingEnded?: () => void;
    /** The tab's notes of its takes (a reloaded page gets those of the page before it). */
    takeNotes?: TakeNotes;
  } = {},
) {
  const page = fake.page({ connected: options.connected });
  const projects: string[] = [];
  /** The projects removed again, by their metadata path. */
  const removed: string[] = [];
  const shown: string[] = [];
  let ended = 0;
  const recording = createRunningRecording({
    record: page.services,
    end: {
      preferences: () => ({ projectsPath: null, language: undefined, autoTranscribe: true }),
      createProject: async (created) => {
        projects.push(created.name);
        return { recordPath: `/p/${created.name}/transcript.zuvo.json`, mediaPath: `/p/${created.name}/audio.wav` };
      },
      removeProject: async (recordPath) => {
        removed.push(recordPath);
        return true;
      },
      notifyTranscriptsChanged: () => {},
      showWarning: (description) => void shown.push(`warning: ${description}`),
      showNotice: (title) => void shown.push(`notice: ${title}`),
      showError: (description) => void shown.push(`error: ${description}`),
      messageText: (key, params) => t(key, params, "en-US"),
      now: () => new Date("2026-03-01T10:00:05Z"),
      ...options.end,
    },
    recordingEnded: options.recordingEnded ?? (() => void ended++),
    takeNotes: options.takeNotes,
    log: () => {},
    timing: { stopPollMs: 2, endEventGraceMs: 10 },
  });
  recording.attach({
    hydrate: (project) => `job of ${project.name}`,
    transcribeJob: (jobId) => void shown.push(`transcribe ${jobId}`),
    openErrorDialog: (log) => void shown.push(`error dialog: ${log}`),
  });
  const disconnect = recording.connect();
  return { recording, page, projects, removed, shown, ended: () => ended, disconnect };
}
