// The meeting prompt window's calls: the backend's prompt commands and event, and the two events
// it exchanges with the main window.
import { setWindowTheme } from "./frameServices";
import { pageBridge } from "./page";

export type MeetingSource = "zoom" | "teams" | "meet";

/** What the backend's "meeting-prompt-state" event and `get_meeting_prompt_state` carry. */
export type MeetingPromptPayload = { source: MeetingSource } | null;

/** What the prompt asks the main window to record. */
export interface RecordingOptions {
  microphone: boolean;
  systemAudio: boolean;
}

export const MEETING_PROMPT_STATE_EVENT = "meeting-prompt-state";
export const START_RECORDING_EVENT = "meeting-prompt-start-recording";
export const RECORDING_RESULT_EVENT = "meeting-prompt-recording-result";

type Unlisten = () => void;

/** Everything the prompt page needs of the shell (the real bridge, or a fake in tests). */
export interface MeetingPromptBridge {
  getState(): Promise<unknown>;
  ready(): Promise<unknown>;
  dismiss(): Promise<unknown>;
  /** Sends "meeting-prompt-start-recording" to every window. */
  startRecording(options: RecordingOptions): Promise<void>;
  onState(handler: (payload: unknown) => void): Unlisten;
  onRecordingResult(handler: (payload: unknown) => void): Unlisten;
  setTheme(theme: "light" | "dark"): Promise<unknown>;
}

export const meetingPromptBridge: MeetingPromptBridge = {
  getState: () => pageBridge().invoke("get_meeting_prompt_state"),
  ready: () => pageBridge().invoke("meeting_prompt_ready"),
  dismiss: () => pageBridge().invoke("dismiss_meeting_prompt"),
  startRecording: (options) => pageBridge().emit(START_RECORDING_EVENT, { microphone: options.microphone, systemAudio: options.systemAudio }),
  onState: (handler) => pageBridge().listen(MEETING_PROMPT_STATE_EVENT, (e) => handler(e.payload)),
  onRecordingResult: (handler) => pageBridge().listen(RECORDING_RESULT_EVENT, (e) => handler(e.payload)),
  setTheme: (theme) => setWindowTheme(theme),
};
