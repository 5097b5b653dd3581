// What the frame needs to know of the transcription session. The session provider of the queue
// supplies it; until then the frame shows an empty, idle session.
import { createContext, useContext } from "react";
import type { JobSaveState } from "./closeDecision";

/** "idle": the queue is empty; "working": a job runs or waits; "done": jobs, none running or waiting. */
export type SessionMode = "idle" | "working" | "done";

export interface FrameSession {
  mode: SessionMode;
  /** The queue's jobs, in order. */
  jobs: readonly (JobSaveState & { id: string })[];
  /** A run of the queue is in progress. */
  running: boolean;
  selectedJobId: string | null;
  /** An update of the application is available. */
  updateAvailable: boolean;
  /** Media paths dropped on the window go to the queue. */
  onFilesDropped(paths: string[]): void;
}

export const IDLE_SESSION: FrameSession = Object.freeze({
  mode: "idle",
  jobs: [],
  running: false,
  selectedJobId: null,
  updateAvailable: false,
  onFilesDropped: () => {},
});

export const FrameSessionContext = createContext<FrameSession>(IDLE_SESSION);

export function useFrameSession(): FrameSession {
  return useContext(FrameSessionContext);
}
