// What the main window's close button and the tray's Quit do: hide to the tray, ask before losing
// work, or end the process once the work on its way is in (project writes, a running recording made
// a project), which needs no question: nothing of it is lost.
import type { MessageKey } from "../i18n";

export type CloseDecision = { kind: "hide" } | { kind: "ask"; question: MessageKey } | { kind: "exit" };

/** A queue job as far as unsaved work goes. */
export interface JobSaveState {
  status: string;
  /** Loaded from a saved project. */
  hydrated?: boolean;
  /** Where its transcript was saved as a project, when it was. */
  savedPath?: string | null;
}

/** Work that closing would lose: a queue run in progress, or a finished transcript never saved. */
export function hasUnsavedWork(running: boolean, jobs: readonly JobSaveState[]): boolean {
  return running || jobs.some((job) => job.status === "done" && !job.hydrated && !job.savedPath);
}

export interface CloseSituation {
  /** The tray's Quit, rather than the window's close button. */
  quit: boolean;
  closeToTray: boolean;
  /** Work that closing would lose (`hasUnsavedWork`). */
  losesWork: boolean;
  /** A recording runs: closing stops it and makes it a project first. */
  recording: boolean;
}

const HIDE: CloseDecision = { kind: "hide" };
const EXIT: CloseDecision = { kind: "exit" };
const ask = (question: MessageKey): CloseDecision => ({ kind: "ask", question });

export function closeDecision({ quit, closeToTray, losesWork, recording }: CloseSituation): CloseDecision {
  // Quit asks nothing, ever: the user asked to end the application, whose window may be hidden.
  if (quit) return EXIT;
  if (closeToTray) return HIDE;
  if (losesWork) return ask(recording ? "confirmExitRecordingUnsaved" : "confirmExit");
  return recording ? ask("confirmExitRecording") : EXIT;
}
