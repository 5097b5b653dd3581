// Quitting while the disk refuses a recording's audio: the recording waits in memory for room, and
// the exit would wait with it, for as long as the disk stays full. The user is asked, in the window
// brought forward, whether to wait (the recording is saved once there is room, then the application
// quits) or to quit now (what memory holds is lost; the captures on disk stay, and the next start
// recovers them), or to stay. One question at a time: a second close request joins the open one.
// Should the disk take the recording's audio again while it is asked, nothing waits any more and
// the question closes by itself.
import type { RunningRecording, StorageWarning } from "../../home/runningRecording";

/**
 * The answer: wait for the recording, then quit; quit now; or stay (the application is not ended).
 * "room": no one answered; the disk took the recording's audio again, and nothing waits any more.
 */
export type WaitChoice = "wait" | "quit" | "stay" | "room";

export interface WaitQuestion {
  /** Opens the question, or joins the one already open; resolves with the user's answer. */
  ask(): Promise<WaitChoice>;
  answer(choice: WaitChoice): void;
  isOpen(): boolean;
  subscribe(listener: () => void): () => void;
}

export function createWaitQuestion(): WaitQuestion {
  let open: { promise: Promise<WaitChoice>; resolve(choice: WaitChoice): void } | null = null;
  const listeners = new Set<() => void>();
  const tell = () => {
    for (const listener of listeners) listener();
  };
  return {
    ask() {
      if (open) return open.promise;
      let resolve!: (choice: WaitChoice) => void;
      const promise = new Promise<WaitChoice>((r) => (resolve = r));
      open = { promise, resolve };
      tell();
      return promise;
    },
    answer(choice) {
      if (!open) return;
      const { resolve } = open;
      open = null;
      resolve(choice);
      tell();
    },
    isOpen: () => open !== null,
    subscribe(listener) {
      listeners.add(listener);
      return () => void listeners.delete(listener);
    },
  };
}

/** The page's one question. */
export const waitQuestion = createWaitQuestion();

/**
 * Asks `question` about `recording`, which waits for room; once the disk takes its audio again (now
 * or while the question is open) the question closes itself with "room".
 */
export function askWhileRecordingWaits(question: WaitQuestion, recording: Pick<RunningRecording, "storageWarning" | "subscribe">): Promise<WaitChoice> {
  const answer = question.ask();
  const answerIfRoom = () => {
    if (recording.storageWarning() === null) question.answer("room");
  };
  const stop = recording.subscribe(answerIfRoom);
  answerIfRoom();
  return answer.finally(stop);
}

/**
 * Seconds of the recording held in memory at `now`: what the backend last told, and, while it still
 * records, what came since, up to what the memory can hold. A stopped recording adds nothing.
 */
export function heldSecondsNow(warning: StorageWarning, now: number, stopped: boolean): number {
  const { heldSeconds, canHoldSeconds } = warning.storage;
  if (stopped) return heldSeconds;
  const since = Math.max(0, now - warning.toldAt) / 1000;
  return heldSeconds + Math.min(since, canHoldSeconds);
}
