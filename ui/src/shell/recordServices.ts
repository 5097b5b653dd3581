// The backend's recording calls: the device list, starting a recording, the "stop_record" event and
// the events a recording sends while it runs and when it ends.
import type { Unlisten } from "./bridge";
import { emit, invoke, listen } from "./page";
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
export interface RecordingState {
  phase: "recording" | "finishing";
  /** Wall-clock start, in milliseconds since the epoch. */
  startedAt: number;
  /** The devices exactly as `startRecord` was given them. */
  devices: AudioDevice[];
  recordingName: string | null;
}

/** The recording in progress, or null when none runs or finishes; a newer recording comes before one still finishing. */
export function getRecordingState(): Promise<RecordingState | null> {
  return invoke<RecordingState | null>("get_recording_state");
}

/** Asks the backend to stop the running recording; it answers later with "record_finish" or "record_error". */
export function emitStopRecord(): Promise<void> {
  return emit(STOP_RECORD_EVENT);
}

export function listenRecordLevel(handler: (payload: unknown) => void): Unlisten {
  return listen(RECORD_LEVEL_EVENT, (event) => handler(event.payload));
}

export function listenRecordFinish(handler: (payload: unknown) => void): Unlisten {
  return listen(RECORD_FINISH_EVENT, (event) => handler(event.payload));
}

export function listenRecordError(handler: (payload: unknown) => void): Unlisten {
  return listen(RECORD_ERROR_EVENT, (event) => handler(event.payload));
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
  getRecordingState(): Promise<RecordingState | null>;
  stopRecord(): Promise<void>;
  onLevel(handler: (payload: unknown) => void): Unlisten;
  onFinish(handler: (payload: unknown) => void): Unlisten;
  onError(handler: (payload: unknown) => void): Unlisten;
  keepAwake(): Promise<unknown>;
  releaseKeepAwake(): Promise<unknown>;
}

export const shellRecordServices: RecordServices = {
  getAudioDevices,
  startRecord,
  getRecordingState,
  stopRecord: emitStopRecord,
  onLevel: listenRecordLevel,
  onFinish: listenRecordFinish,
  onError: listenRecordError,
  keepAwake: keepAwakeForRecording,
  releaseKeepAwake: releaseKeepAwakeForRecording,
};
