// What the main window's close button does: hide to the tray, ask before losing work, or quit.

export type CloseDecision = "hide" | "ask" | "exit";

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

export function closeDecision(closeToTray: boolean, busy: boolean): CloseDecision {
  if (closeToTray) return "hide";
  return busy ? "ask" : "exit";
}
