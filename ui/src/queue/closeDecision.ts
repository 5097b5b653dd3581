// What the main window's close button and the tray's Quit do: hide to the tray, ask before losing
// work, or end the process once the work on its way is in (project writes, a running recording made
// a project), which needs no question: nothing of it is lost. Changes the disk refused are the one
// thing the tray's Quit asks about, in the window it brings forward.
import type { MessageKey } from "../i18n";

export type CloseDecision =
  | { kind: "hide" }
  /** `showWindow`: the window may be hidden (the tray's Quit) and is brought forward to ask. */
  | { kind: "ask"; question: MessageKey; showWindow: boolean }
  | { kind: "exit" };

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
  /** Changes of projects that the disk refused and that are not written yet. */
  unwritten: boolean;
}

const HIDE: CloseDecision = { kind: "hide" };
const EXIT: CloseDecision = { kind: "exit" };
const ask = (question: MessageKey, showWindow = false): CloseDecision => ({ kind: "ask", question, showWindow });

export function closeDecision({ quit, closeToTray, losesWork, recording, unwritten }: CloseSituation): CloseDecision {
  // Quit asks about nothing else: the user asked to end the application, whose window may be hidden.
  if (quit) {
    if (!unwritten) return EXIT;
    return ask(recording ? "confirmExitRecordingUnsaved" : "confirmExitUnwritten", true);
  }
  if (closeToTray) return HIDE;
  if (losesWork || unwritten) return ask(recording ? "confirmExitRecordingUnsaved" : losesWork ? "confirmExit" : "confirmExitUnwritten");
  return recording ? ask("confirmExitRecording") : EXIT;
}

/**
 * Once the work on its way has ended and before the exit: changes that a write on its way when the
 * close came could not make are asked about, unless the answer already given agreed to lose
 * unsaved changes.
 */
export function decisionAfterWork(first: CloseDecision, situation: CloseSituation, unwrittenNow: boolean): CloseDecision {
  if (!unwrittenNow || situation.unwritten) return EXIT;
  if (first.kind === "ask" && first.question !== "confirmExitRecording") return EXIT;
  return ask("confirmExitUnwritten", situation.quit);
}
