// The backend's recording calls: the device list, starting a recording, the "stop_record" event,
// the events a recording sends while it runs (its level, whether the disk takes its audio) and when
// it ends, and the finished recordings that await their project until one page takes them.
import type { Unlisten } from "./bridge";
import { emit, invoke, listen, onEventsConnected } from "./page";
import { keepAwakeStart, keepAwakeStop } from "./startup";

/** A device as `get_audio_devices` answers it; passed back unchanged to `start_record`. */
export interface AudioDevice {
  /** Decimal text: the device's position in the audio host's enumeration. */
  id: string;
  name: string;
  /** True for a capture device, false for an output device (recorded as loopback). */
  isInput: boolean;
  isDefault: boolean;
}

export const STOP_RECORD_EVENT = "stop_record";
export const RECORD_LEVEL_EVENT = "record_level";
export const RECORD_FINISH_EVENT = "record_finish";
export const RECORD_ERROR_EVENT = "record_error";
export const RECORD_STORAGE_EVENT = "record_storage";
/** Which devices of the running recording give no audio: {"silentDevices": [their names]}. */
export const RECORD_SILENCE_EVENT = "record_silence";
/** Every device of the running recording has delivered its first audio: it records from now on. */
export const RECORD_STARTED_EVENT = "record_started";
/** The keep-awake tag held while a recording runs. */
export const RECORD_KEEP_AWAKE_TAG = "record";

/** Every audio device of the system, capture and output mixed, in enumeration order. */
export function getAudioDevices(): Promise<AudioDevice[]> {
  return invoke<AudioDevice[]>("get_audio_devices");
}

/** Starts capturing the devices (records exactly as `getAudioDevices` gave them); null names the file after the local time. */
export function startRecord(devices: readonly AudioDevice[], recordingName: string | null = null): Promise<null> {
  return invoke<null>("start_record", { devices, recordingName });
}

/** The recording the backend is running or finishing, whoever started it (a page that reloaded asks). */
export interface RecordingInProgress {
  /** "starting" while a device has not yet delivered its first audio: its time does not count yet. */
  phase: "starting" | "recording" | "finishing";
  /**
   * Wall clock, in milliseconds since the epoch: when its first audio arrived, where its audio and
   * its elapsed time begin (while starting, when the start was asked for).
   */
  startedAt: number;
  /** The devices exactly as `startRecord` was given them. */
  devices: AudioDevice[];
  recordingName: string | null;
  /** Whether the disk takes the recording's audio; null (or absent, from an older backend) when there is nothing to tell. */
  storage?: RecordStorage | null;
  /** The names of its devices that have delivered no audio for a while (absent from an older backend). */
  silentDevices?: string[];
}

/**
 * What the backend tells of the running recording's writes ("record_storage", and in the recording
 * state): while the disk refuses them, the audio waits in memory, and is lost once that is full.
 */
export interface RecordStorage {
  /** False while the disk refuses the recording's writes. */
  writing: boolean;
  /** Why it refuses (the system's English text, e.g. "No space left on device"); null while writing. */
  reason: string | null;
  diskFull: boolean;
  /** The working folder the recording is written to: where space must be freed. */
  folder: string;
  /** Audio held in memory, not yet on disk. */
  heldSeconds: number;
  /** How much more audio the memory can hold, counted from when this was sent. */
  canHoldSeconds: number;
  /** Audio lost so far because the memory was full. */
  lostSeconds: number;
}

const seconds = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) && value > 0 ? value : 0);

/** A "record_storage" payload as the page relies on it; null for nothing to tell (or nothing readable). */
export function readRecordStorage(payload: unknown): RecordStorage | null {
  if (typeof payload !== "object" || payload === null) return null;
  const value = payload as Record<string, unknown>;
  if (typeof value.writing !== "boolean") return null;
  return {
    writing: value.writing,
    reason: typeof value.reason === "string" && value.reason !== "" ? value.reason : null,
    diskFull: value.diskFull === true,
    folder: typeof value.folder === "string" ? value.folder : "",
    heldSeconds: seconds(value.heldSeconds),
    canHoldSeconds: seconds(value.canHoldSeconds),
    lostSeconds: seconds(value.lostSeconds),
  };
}

/** The names of the silent devices in a "record_silence" payload or a recording's state; none when unreadable. */
export function readSilentDevices(payload: unknown): string[] {
  const names = typeof payload === "object" && payload !== null ? (payload as { silentDevices?: unknown }).silentDevices : undefined;
  return Array.isArray(names) ? names.filter((name): name is string => typeof name === "string") : [];
}

/** A finished recording, on disk in the backend's working folder, awaiting the page that makes it a project. */
export interface FinishedRecording {
  id: string;
  /** The audio file. */
  path: string;
  /**
   * The recording's name, e.g. "2026-03-01 10-00-00.wav", which names its project. Usually the
   * file name of `path`, but not always: a raw capture whose conversion could not be checked keeps
   * its own file name.
   */
  name: string;
  warning: string | null;
  startedAt: number;
  recordingName: string | null;
  /** Left behind by an earlier run of the application (cut short by a crash, or never made a project). */
  recovered: boolean;
  /**
   * Given back for want of room on its disk: no page can take it until the backend has found room
   * for it (it then says so with "record_finish"), so nothing here waits for it.
   */
  heldForRoom?: boolean;
}

/** A recording cut short by a crash that could not be recovered; its files stay in `folder`. */
export interface FailedRecovery {
  folder: string;
  reason: string;
}

export interface RecordingState {
  /** The recording in progress; a newer recording comes before one still finishing. */
  running: RecordingInProgress | null;
  /** The finished recordings no page has taken yet. */
  awaiting: FinishedRecording[];
}

/** A finished recording this page took: its later calls about it name the take. */
export interface TakenRecording extends FinishedRecording {
  /** The token of this page's take: a late or repeated call about an earlier take never acts on a later one. */
  take: string;
}

export interface TakenRecordings {
  recordings: TakenRecording[];
  failedRecoveries: FailedRecovery[];
}

/**
 * Where a take stands, as the backend decided it: "undecided" (the take still holds the recording),
 * "saved" (its project holds it, with the copy at `audioPath`), "givenBack" (the backend holds it
 * again), "unknown" (the backend knows no such recording: saved in an earlier run, or never).
 */
export interface TakeStanding {
  state: "undecided" | "saved" | "givenBack" | "unknown";
  audioPath: string | null;
}

export function getRecordingState(): Promise<RecordingState> {
  return invoke<RecordingState>("get_recording_state");
}

/** Takes the recordings awaiting their project: each is answered to exactly one caller, which must make it one. */
export function takeFinishedRecordings(): Promise<TakenRecordings> {
  return invoke<TakenRecordings>("take_finished_recordings");
}

/**
 * The taken recording is a project now, its audio copied to `audioPath`: the backend checks that
 * copy (on disk and as long as the recording) and only then removes its own file and forgets the
 * recording. A copy that falls short is refused, with the reason, and the recording stays the backend's.
 * The same call again answers the same; a call after the take gave the recording back is refused.
 */
export function recordingSaved(id: string, take: string, audioPath: string): Promise<null> {
  return invoke<null>("recording_saved", { id, take, audioPath });
}

/** The taken recording could not become a project: it awaits again, for the next take. Refused once the take saved it. */
export function returnFinishedRecording(id: string, take: string): Promise<null> {
  return invoke<null>("return_finished_recording", { id, take });
}

/** Where a take stands, once no call about it is being decided: asked after a call whose answer was lost. */
export function getRecordingTake(id: string, take: string): Promise<TakeStanding> {
  return invoke<TakeStanding>("get_recording_take", { id, take });
}

/**
 * Whether a call failed on its way to or from the backend (the bridge's own failure, never the
 * backend's answer): the backend may have acted on it or not.
 */
export function answerLost(error: unknown): boolean {
  return typeof error === "string" && error.startsWith("bridge: ");
}

/**
 * Asks the backend to stop the running recording, also one whose start has not answered yet; it
 * answers later with "record_finish" or "record_error".
 */
export function emitStopRecord(): Promise<void> {
  return emit(STOP_RECORD_EVENT);
}

export function listenRecordLevel(handler: (payload: unknown) => void): Unlisten {
  return listen(RECORD_LEVEL_EVENT, (event) => handler(event.payload));
}

/** "record_finish" only says that a recording awaits its project: the page takes it. */
export function listenRecordFinish(handler: (payload: unknown) => void): Unlisten {
  return listen(RECORD_FINISH_EVENT, (event) => handler(event.payload));
}

/** "record_started": the starting recording records now (its first audio has arrived). */
export function listenRecordStarted(handler: () => void): Unlisten {
  return listen(RECORD_STARTED_EVENT, () => handler());
}

export function listenRecordError(handler: (payload: unknown) => void): Unlisten {
  return listen(RECORD_ERROR_EVENT, (event) => handler(event.payload));
}

/** "record_storage": whether the disk takes the running recording's audio (null: nothing to tell). */
export function listenRecordStorage(handler: (storage: RecordStorage | null) => void): Unlisten {
  return listen(RECORD_STORAGE_EVENT, (event) => handler(readRecordStorage(event.payload)));
}

/** "record_silence": the names of the running recording's devices that give no audio now. */
export function listenRecordSilence(handler: (silentDevices: string[]) => void): Unlisten {
  return listen(RECORD_SILENCE_EVENT, (event) => handler(readSilentDevices(event.payload)));
}

export function keepAwakeForRecording(): Promise<null> {
  return keepAwakeStart(RECORD_KEEP_AWAKE_TAG, { display: true, idle: true });
}

export function releaseKeepAwakeForRecording(): Promise<null> {
  return keepAwakeStop(RECORD_KEEP_AWAKE_TAG);
}

/** What the recorder needs of the backend, replaceable by a fake in tests. */
export interface RecordServices {
  getAudioDevices(): Promise<AudioDevice[]>;
  startRecord(devices: readonly AudioDevice[], recordingName: string | null): Promise<unknown>;
  getRecordingState(): Promise<RecordingState>;
  takeFinishedRecordings(): Promise<TakenRecordings>;
  recordingSaved(id: string, take: string, audioPath: string): Promise<unknown>;
  returnFinishedRecording(id: string, take: string): Promise<unknown>;
  getRecordingTake(id: string, take: string): Promise<TakeStanding>;
  stopRecord(): Promise<void>;
  onLevel(handler: (payload: unknown) => void): Unlisten;
  onFinish(handler: (payload: unknown) => void): Unlisten;
  onError(handler: (payload: unknown) => void): Unlisten;
  onStarted(handler: () => void): Unlisten;
  onStorage(handler: (storage: RecordStorage | null) => void): Unlisten;
  onSilence(handler: (silentDevices: string[]) => void): Unlisten;
  /** Each time the page's event channel (re)connects. */
  onEventsConnected(handler: () => void): Unlisten;
  keepAwake(): Promise<unknown>;
  releaseKeepAwake(): Promise<unknown>;
}

export const shellRecordServices: RecordServices = {
  getAudioDevices,
  startRecord,
  getRecordingState,
  takeFinishedRecordings,
  recordingSaved,
  returnFinishedRecording,
  getRecordingTake,
  stopRecord: emitStopRecord,
  onLevel: listenRecordLevel,
  onFinish: listenRecordFinish,
  onError: listenRecordError,
  onStarted: listenRecordStarted,
  onStorage: listenRecordStorage,
  onSilence: listenRecordSilence,
  onEventsConnected,
  keepAwake: keepAwakeForRecording,
  releaseKeepAwake: releaseKeepAwakeForRecording,
};
