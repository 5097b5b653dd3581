// What the main window does when any recording ends, whoever started it: a finished recording
// becomes a saved project and a finished job of the queue (transcribed at once when so set); a failed
// one is reported. Everything outside is injected, so the order of the steps is tested here.
import type { CreatedProject, CreateProjectOptions } from "../projects/projectStore";
import type { TranscriptProject } from "../projects/projectFormat";
import type { MessageKey } from "../i18n";

export const RECORD_FINISH_EVENT = "record_finish";
export const RECORD_ERROR_EVENT = "record_error";
/** The model recorded in a recording's project. */
export const RECORDING_MODEL = "elevenlabs:scribe_v2";
export const RECORDING_NAME_PREFIX = "Record-";

const MEDIA_EXTENSIONS = new Set([
  "mp4", "mkv", "avi", "mov", "wmv", "webm", "mxf",
  "mp3", "wav", "aac", "flac", "oga", "ogg", "opic", "opus", "m4a", "m4b", "wma",
]);

/** A file name without its media extension (text after the last dot, the dot not first); other extensions stay. */
export function withoutMediaExtension(fileName: string): string {
  const dot = fileName.lastIndexOf(".");
  if (dot <= 0) return fileName;
  return MEDIA_EXTENSIONS.has(fileName.slice(dot + 1).toLowerCase()) ? fileName.slice(0, dot) : fileName;
}

/** The project and job name of a finished recording. */
export function recordingProjectName(fileName: string): string {
  return RECORDING_NAME_PREFIX + withoutMediaExtension(fileName);
}

export interface RecordFinish {
  path: string;
  name: string;
  warning: string | null;
}

/** The `record_finish` payload, or null when it names no file. */
export function readRecordFinish(payload: unknown): RecordFinish | null {
  if (typeof payload !== "object" || payload === null) return null;
  const { path, name, warning } = payload as Record<string, unknown>;
  if (typeof path !== "string" || path === "" || typeof name !== "string") return null;
  return { path, name, warning: typeof warning === "string" && warning !== "" ? warning : null };
}

/** The text of a `record_error`: the payload when it is text, else its `message`; null means the message "Error". */
export function recordErrorText(payload: unknown): string | null {
  if (typeof payload === "string" && payload !== "") return payload;
  if (typeof payload === "object" && payload !== null) {
    const { message } = payload as { message?: unknown };
    if (typeof message === "string" && message !== "") return message;
  }
  return null;
}

/** What the user reads when a recording cannot become a project: where the recording is, and why. */
export function saveFailedText(path: string, reason: string): string {
  return `Failed to save recording project; the recording remains at ${path}. ${reason}`;
}

/** The preferences a finished recording reads, as they are when the event arrives. */
export interface RecordingEndPreferences {
  projectsPath: string | null;
  language: string | undefined;
  autoTranscribe: boolean;
}

export interface RecordingEndDeps {
  preferences(): RecordingEndPreferences;
  /** Clears the recording flag, sets the home panel to "none" and releases the keep-awake tag "record". */
  endRecording(): void;
  /** Creates the project (through its writer, so closing waits for it); rejects when it cannot. */
  createProject(options: CreateProjectOptions): Promise<CreatedProject>;
  /** Adds the saved recording to the queue as a finished job; answers the job's id. */
  hydrate(project: TranscriptProject, recordPath: string, mediaPath: string, source: "record"): string | null | Promise<string | null>;
  transcribeJob(jobId: string): void;
  notifyTranscriptsChanged(): void;
  /** Warning toast titled "Recording saved with reduced processing". */
  showWarning(description: string): void;
  /** Error toast titled "Error". */
  showError(description: string): void;
  openErrorDialog(log: string): void;
  messageText(key: MessageKey): string;
  now(): Date;
  log?: (message: string, detail?: unknown) => void;
}

export async function handleRecordFinish(payload: unknown, deps: RecordingEndDeps): Promise<void> {
  const log = deps.log ?? ((message: string, detail?: unknown) => console.error(message, detail ?? ""));
  deps.endRecording();
  const finish = readRecordFinish(payload);
  if (finish === null) {
    log("record_finish without a recorded file:", payload);
    return;
  }
  if (finish.warning !== null) deps.showWarning(finish.warning);

  const { projectsPath, language, autoTranscribe } = deps.preferences();
  const name = recordingProjectName(finish.name);
  const createdAt = deps.now();
  let created: CreatedProject;
  try {
    created = await deps.createProject({
      name,
      sourcePath: finish.path,
      projectsPath,
      moveSourceMedia: true,
      segments: [],
      language,
      modelPath: RECORDING_MODEL,
      createdAt,
    });
  } catch (error) {
    const text = saveFailedText(finish.path, error instanceof Error ? error.message : String(error));
    log(text);
    deps.showError(text);
    return;
  }

  const project: TranscriptProject = {
    version: 1,
    name,
    sourcePath: created.mediaPath,
    createdAt: createdAt.toISOString(),
    modelPath: RECORDING_MODEL,
    segments: [],
  };
  if (language !== undefined) project.language = language;
  const jobId = await deps.hydrate(project, created.recordPath, created.mediaPath, "record");
  deps.notifyTranscriptsChanged();
  if (autoTranscribe && jobId) deps.transcribeJob(jobId);
}

export function handleRecordError(
  payload: unknown,
  deps: Pick<RecordingEndDeps, "endRecording" | "showError" | "openErrorDialog" | "messageText">,
): void {
  const text = recordErrorText(payload) ?? deps.messageText("error");
  deps.endRecording();
  deps.showError(text);
  deps.openErrorDialog(text);
}
