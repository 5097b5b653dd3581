// Recordings started and stopped by the global shortcut or the meeting prompt: the flags that refuse
// a second start or stop while one is under way, and the key-held rule that makes one press one toggle.
import type { MessageKey } from "../i18n";
import { errorText } from "../shell/errors";
import { defaultRecordDevices, readStartOptions, SHORTCUT_START_OPTIONS, type StartOptions } from "./recordDevices";
import type { AudioDevice } from "../shell/recordServices";
import type { ShortcutKeyState } from "../shell/shortcutServices";

export interface ShortcutRecordingDeps {
  getAudioDevices(): Promise<AudioDevice[]>;
  /** `start_record` with these devices and no recording name, through the page's running recording. */
  startRecord(devices: AudioDevice[]): Promise<unknown>;
  /** Stops the running recording (also one whose start is on its way). */
  stopRecord(): Promise<unknown>;
  /** `isShortcutRecording` of the provider. */
  publishShortcutRecording(running: boolean): void;
  /** Error toasts; the description is the failure's text. */
  reportStartFailed(description: string): void;
  reportStopFailed(description: string): void;
  messageText(key: MessageKey): string;
  log?: (message: string, error: unknown) => void;
}

export interface ShortcutRecording {
  /** Starts a recording with the system's default devices; answers whether one was started. */
  start(options: StartOptions): Promise<boolean>;
  stop(): Promise<void>;
  /** The shortcut's pressed and released events. */
  onShortcut(state: ShortcutKeyState): void;
  clearKeyHeld(): void;
  /** The main window's combined recording flag. */
  setNormalRecordingActive(active: boolean): void;
  /** `record_finish` or `record_error`, whoever started the recording. */
  recordingEnded(): void;
  /** A `meeting-prompt-start-recording` request; the answer is the payload of the result event. */
  meetingPromptRequest(payload: unknown): Promise<{ started: boolean }>;
}

export const START_FAILED = "Recording shortcut failed to start:";
export const STOP_FAILED = "Recording shortcut failed to stop:";

/** A failure's text for a toast: an error's message, else the value as text. */
const failureText = (error: unknown) => (error instanceof Error ? error.message : errorText(error));

export function createShortcutRecording(deps: ShortcutRecordingDeps): ShortcutRecording {
  const log = deps.log ?? ((message: string, error: unknown) => console.error(message, error));
  let startedHere = false;
  let recordingActive = false;
  let starting = false;
  let stopping = false;
  let keyHeld = false;

  const start = async (options: StartOptions): Promise<boolean> => {
    if (recordingActive || starting || stopping) return false;
    starting = true;
    try {
      const chosen = defaultRecordDevices(await deps.getAudioDevices(), options);
      if ("error" in chosen) throw new Error(deps.messageText(chosen.error));
      await deps.startRecord(chosen.devices);
      startedHere = true;
      recordingActive = true;
      deps.publishShortcutRecording(true);
      return true;
    } catch (error) {
      log(START_FAILED, error);
      deps.reportStartFailed(failureText(error));
      return false;
    } finally {
      starting = false;
    }
  };

  const stop = async () => {
    if (!recordingActive || stopping) return;
    stopping = true;
    try {
      await deps.stopRecord();
    } catch (error) {
      stopping = false;
      log(STOP_FAILED, error);
      deps.reportStopFailed(failureText(error));
    }
  };

  return {
    start,
    stop,
    onShortcut(state) {
      if (state === "Released") {
        keyHeld = false;
        return;
      }
      // The key repeats while held: only the first press of a chord counts.
      if (keyHeld) return;
      keyHeld = true;
      if (recordingActive) void stop();
      else void start(SHORTCUT_START_OPTIONS);
    },
    clearKeyHeld() {
      keyHeld = false;
    },
    setNormalRecordingActive(active) {
      recordingActive = active;
    },
    recordingEnded() {
      recordingActive = false;
      stopping = false;
      if (startedHere) {
        startedHere = false;
        deps.publishShortcutRecording(false);
      }
    },
    async meetingPromptRequest(payload) {
      return { started: await start(readStartOptions(payload)) };
    },
  };
}
