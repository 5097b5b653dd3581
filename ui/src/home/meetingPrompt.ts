// The meeting prompt's plain rules: which payloads mean a prompt, the services' names, the start
// options that can never both be off, and how long a prompt stays.
import type { MeetingSource, RecordingOptions } from "../shell/meetingPrompt";

/** A prompt ends by itself this long after its latest state arrived. */
export const AUTO_DISMISS_MS = 10_000;

export const initialRecordingOptions: RecordingOptions = Object.freeze({ microphone: true, systemAudio: true });

const serviceNames: Record<MeetingSource, string> = {
  meet: "Google Meet",
  zoom: "Zoom",
  teams: "Microsoft Teams",
};

/** The source a backend payload offers; anything but {source: "zoom" | "teams" | "meet"} offers nothing. */
export function promptSource(payload: unknown): MeetingSource | null {
  if (typeof payload !== "object" || payload === null) return null;
  const source = (payload as { source?: unknown }).source;
  return typeof source === "string" && Object.prototype.hasOwnProperty.call(serviceNames, source) ? (source as MeetingSource) : null;
}

export function serviceName(source: MeetingSource): string {
  return serviceNames[source];
}

/** Flips one option, except that the only option that is on stays on. */
export function toggleOption(options: RecordingOptions, which: keyof RecordingOptions): RecordingOptions {
  const other: keyof RecordingOptions = which === "microphone" ? "systemAudio" : "microphone";
  if (options[which] && !options[other]) return options;
  return { ...options, [which]: !options[which] };
}

/** Whether the main window's answer says the recording began (a malformed answer says it did not). */
export function recordingStarted(payload: unknown): boolean {
  return typeof payload === "object" && payload !== null && (payload as { started?: unknown }).started === true;
}
