// The shell's global-shortcut service, the meeting-detection switch of the backend and the events
// the main window exchanges with the meeting prompt window about starting a recording.
import type { Unlisten } from "./bridge";
import { emit, invoke, listen } from "./page";
import { callService } from "./services";

export type ShortcutKeyState = "Pressed" | "Released";

/** The shell's global-shortcut service, as the registration uses it. */
export interface GlobalShortcutService {
  register(accelerator: string, handler: (state: ShortcutKeyState) => void): Promise<unknown>;
  unregister(accelerator: string): Promise<unknown>;
  isRegistered(accelerator: string): Promise<boolean>;
}

/** Sent by the shell to the window that registered a shortcut, once per press and per release. */
export const GLOBAL_SHORTCUT_EVENT = "global-shortcut://event";
export const MEETING_PROMPT_START_RECORDING_EVENT = "meeting-prompt-start-recording";
export const MEETING_PROMPT_RECORDING_RESULT_EVENT = "meeting-prompt-recording-result";

type ShortcutHandler = (state: ShortcutKeyState) => void;

// One listener serves every registered accelerator of this page; the handlers are kept here by
// the accelerator text the shell echoes in its event.
const handlers = new Map<string, ShortcutHandler>();
let stopListening: Unlisten | null = null;

function dispatchShortcutEvent(payload: unknown): void {
  const record = typeof payload === "object" && payload !== null ? (payload as Record<string, unknown>) : {};
  const state = record.state;
  if (typeof record.shortcut !== "string" || (state !== "Pressed" && state !== "Released")) return;
  handlers.get(record.shortcut)?.(state);
}

export async function registerGlobalShortcut(accelerator: string, handler: ShortcutHandler): Promise<null> {
  if (!stopListening) stopListening = listen(GLOBAL_SHORTCUT_EVENT, (event) => dispatchShortcutEvent(event.payload));
  handlers.set(accelerator, handler);
  try {
    return await callService<null>("global-shortcut", "register", { shortcut: accelerator });
  } catch (error) {
    handlers.delete(accelerator);
    throw error;
  }
}

export async function unregisterGlobalShortcut(accelerator: string): Promise<null> {
  const answer = await callService<null>("global-shortcut", "unregister", { shortcut: accelerator });
  handlers.delete(accelerator);
  return answer;
}

export function isGlobalShortcutRegistered(accelerator: string): Promise<boolean> {
  return callService<boolean>("global-shortcut", "is_registered", { shortcut: accelerator });
}

export const shellGlobalShortcutService: GlobalShortcutService = {
  register: registerGlobalShortcut,
  unregister: unregisterGlobalShortcut,
  isRegistered: isGlobalShortcutRegistered,
};

/** Starts or stops the backend's meeting detector (the backend stores the setting as well). */
export function setMeetingDetectionEnabled(enabled: boolean): Promise<unknown> {
  return invoke("set_meeting_detection_enabled", { enabled });
}

export function getMeetingDetectionEnabled(): Promise<boolean> {
  return invoke<boolean>("get_meeting_detection_enabled");
}

export function listenMeetingPromptStartRecording(handler: (payload: unknown) => void): Unlisten {
  return listen(MEETING_PROMPT_START_RECORDING_EVENT, (event) => handler(event.payload));
}

/** Tells every window whether the meeting prompt's request started a recording. */
export function emitMeetingPromptRecordingResult(result: { started: boolean }): Promise<void> {
  return emit(MEETING_PROMPT_RECORDING_RESULT_EVENT, result);
}

/** "granted", "denied", "not_determined" or "not_applicable" (every answer on this platform). */
export function getScreenRecordingPermissionStatus(): Promise<string> {
  return invoke<string>("get_screen_recording_permission_status");
}

export function requestScreenRecordingPermission(): Promise<unknown> {
  return invoke("request_screen_recording_permission");
}
