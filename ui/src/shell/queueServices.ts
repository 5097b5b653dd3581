// The backend calls of the transcription queue: "transcribe" with its events, cancelling it, and the
// folder listing and media picker that turn what the user gives into files.
import { emit, invoke, listen } from "./page";
import { callService } from "./services";
import type { Unlisten } from "./bridge";

/** One line of a transcript; times in hundredths of a second. An element keeps any other keys it has. */
export interface Segment {
  start: number;
  stop: number;
  text: string;
  /** Speaker index from 0; absent when the speaker is unknown. */
  speaker?: number;
  [key: string]: unknown;
}

export interface TranscribeOptions {
  path: string;
  lang: string | null;
  diarize: boolean | null;
}

export interface TranscribeAnswer {
  processing_time_sec: number;
  segments: Segment[];
}

export const TRANSCRIBE_PROGRESS_EVENT = "transcribe_progress";
export const TRANSCRIBE_STAGE_EVENT = "transcribe_stage";
export const NEW_SEGMENT_EVENT = "new_segment";
export const ABORT_TRANSCRIBE_EVENT = "abort_transcribe";

/** Transcribes one file; rejects with the backend's `{code, message}`. */
export function transcribe(options: TranscribeOptions): Promise<TranscribeAnswer> {
  return invoke<TranscribeAnswer>("transcribe", { options });
}

/** Stops the running "transcribe"; it then answers with no segments. */
export function abortTranscribe(): Promise<void> {
  return emit(ABORT_TRANSCRIBE_EVENT, null);
}

export interface TranscribeEventHandlers {
  progress(value: unknown): void;
  stage(stage: unknown): void;
  segment(segment: Segment): void;
}

/** Listens to the three transcription events; answers the removal of all three listeners. */
export function listenTranscribeEvents(handlers: TranscribeEventHandlers): Unlisten {
  const removals = [
    listen<unknown>(TRANSCRIBE_PROGRESS_EVENT, (event) => handlers.progress(event.payload)),
    listen<{ stage?: unknown } | null>(TRANSCRIBE_STAGE_EVENT, (event) => handlers.stage(event.payload?.stage)),
    listen<Segment>(NEW_SEGMENT_EVENT, (event) => handlers.segment(event.payload)),
  ];
  return () => removals.forEach((remove) => remove());
}

/** The files in `folder` (and below it when `recursive`) whose extension is one of `patterns`. */
export function globFiles(folder: string, patterns: readonly string[], recursive: boolean): Promise<string[]> {
  return invoke<string[]>("glob_files", { folder, patterns: [...patterns], recursive });
}

/** The platform's own media picker; null when there is none and the shell's file dialog should open. */
export function pickMediaPaths(extensions: readonly string[]): Promise<string[] | null> {
  return invoke<string[] | null>("pick_media_paths", { extensions: [...extensions] });
}

/** The shell's open-file dialog with several files allowed; answers null when cancelled. */
export function openFilesDialog(filterName: string, extensions: readonly string[]): Promise<unknown> {
  return callService<unknown>("dialog", "open", { options: { multiple: true, filters: [{ name: filterName, extensions: [...extensions] }] } });
}
