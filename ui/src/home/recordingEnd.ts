// What becomes of a recording's end, whoever started it. A finished recording that this page has
// taken from the backend becomes a saved project, handed over to the backend, which checks the
// project's copy of the audio before it lets go of the recording, and then a finished job of the
// queue (transcribed at once when so set, unless it was recovered from an earlier run); a failed
// one is reported.
// Everything outside is injected, so the order of the steps is tested here.
import type { CreatedProject, CreateProjectOptions } from "../projects/projectStore";
import type { TranscriptProject } from "../projects/projectFormat";
import type { MessageKey, MessageParams } from "../i18n";
import { errorText } from "../shell/errors";
import type { TakeStanding, TakenRecording } from "../shell/recordServices";
import { settleTake, type TakeNote, type TakeNotes } from "./recordingHandover";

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

export interface RecordingProjectDeps {
  preferences(): RecordingEndPreferences;
  /** Creates the project (through its writer, so closing waits for it); rejects when it cannot. */
  createProject(options: CreateProjectOptions): Promise<CreatedProject>;
  /** Removes a project this page has just made; answers whether it is gone. */
  removeProject(recordPath: string): Promise<boolean>;
  /**
   * Tells the backend that the recording of this take is a project with its audio copied to
   * `audioPath`; the backend checks the copy before it lets go of the recording, and rejects,
   * saying why, when not.
   */
  recordingSaved(id: string, take: string, audioPath: string): Promise<unknown>;
  /** Gives a taken recording back to the backend: it awaits its project again. */
  returnFinishedRecording(id: string, take: string): Promise<unknown>;
  /** Where the take stands: asked when a call's answer was lost. */
  getRecordingTake(id: string, take: string): Promise<TakeStanding>;
  /** The takes this page is handing over (a reload settles what it left). */
  takeNotes: TakeNotes;
  /** Adds the saved recording to the queue as a finished job; answers the job's id. */
  hydrate(project: TranscriptProject, recordPath: string, mediaPath: string, source: "record"): string | null | Promise<string | null>;
  transcribeJob(jobId: string): void;
  notifyTranscriptsChanged(): void;
  /** Warning toast titled "Recording saved with reduced processing". */
  showWarning(description: string): void;
  /** Information toast with this title. */
  showNotice(title: string): void;
  /** Error toast titled "Error". */
  showError(description: string): void;
  messageText(key: MessageKey, params?: MessageParams): string;
  now(): Date;
  log?: (message: string, detail?: unknown) => void;
}

/**
 * Makes a taken recording a project and hands it over: the backend lets go of the recording only
 * once it has checked the project's copy of the audio. Answers whether it did; when not, the
 * recording went back to the backend (it awaits its project again) and the project made for it is
 * gone, or, when the backend could not be asked, the take is noted and settled later. Never rejects.
 */
export async function saveFinishedRecording(recording: TakenRecording, deps: RecordingProjectDeps): Promise<boolean> {
  const log = deps.log ?? ((message: string, detail?: unknown) => console.error(message, detail ?? ""));
  const notSaved = (reason: unknown) => {
    const text = saveFailedText(recording.path, errorText(reason));
    log(text);
    deps.showError(text);
  };
  const settle = (note: TakeNote) =>
    settleTake(note, {
      recordingSaved: deps.recordingSaved,
      returnFinishedRecording: deps.returnFinishedRecording,
      getRecordingTake: deps.getRecordingTake,
      removeProject: deps.removeProject,
      takeNotes: deps.takeNotes,
      refused: notSaved,
      log,
    });
  if (recording.warning !== null) deps.showWarning(recording.warning);

  const { projectsPath, language, autoTranscribe } = deps.preferences();
  const name = recordingProjectName(recording.name);
  const createdAt = deps.now();
  // Noted before anything is made: a reload from here on settles the take.
  const note: TakeNote = { id: recording.id, take: recording.take, path: recording.path, recordPath: null, mediaPath: null };
  deps.takeNotes.put(note);
  let created: CreatedProject;
  try {
    // The recording's file stays: the backend removes it once it has checked the copy.
    created = await deps.createProject({
      name,
      sourcePath: recording.path,
      projectsPath,
      moveSourceMedia: true,
      keepSource: true,
      segments: [],
      language,
      modelPath: RECORDING_MODEL,
      createdAt,
    });
  } catch (error) {
    notSaved(error);
    await settle(note);
    return false;
  }
  const made: TakeNote = { ...note, recordPath: created.recordPath, mediaPath: created.mediaPath };
  deps.takeNotes.put(made);
  if ((await settle(made)) !== "saved") return false;

  const project: TranscriptProject = {
    version: 1,
    name,
    sourcePath: created.mediaPath,
    createdAt: createdAt.toISOString(),
    modelPath: RECORDING_MODEL,
    segments: [],
  };
  if (language !== undefined) project.language = language;
  if (recording.recovered) deps.showNotice(deps.messageText("recordingRecovered", { name }));
  // The recording is this project from here on, whatever fails next: it must not be made twice.
  try {
    const jobId = await deps.hydrate(project, created.recordPath, created.mediaPath, "record");
    deps.notifyTranscriptsChanged();
    // A recovered recording may be long forgotten: the user chooses whether to spend a transcription on it.
    if (autoTranscribe && jobId && !recording.recovered) deps.transcribeJob(jobId);
  } catch (error) {
    log("The recording's project was made, but not added to the queue:", error);
  }
  return true;
}

export function handleRecordError(
  payload: unknown,
  deps: { endRecording(): void } & Pick<RecordingProjectDeps, "showError" | "messageText"> & { openErrorDialog(log: string): void },
): void {
  const text = recordErrorText(payload) ?? deps.messageText("error");
  deps.endRecording();
  deps.showError(text);
  deps.openErrorDialog(text);
}
