// The main window's close button and the tray's Quit: hide to the tray, ask before losing work, or
// end the process once the work on its way (a running recording, project writes) has ended. The
// rules are `closeDecision`'s; the tray's Quit asks only about changes the disk refused. While the
// disk refuses a recording's audio the exit would wait for room as long as the disk stays full: the
// user is asked, in the window brought forward, whether to wait or to quit now, before the exit and
// whenever that begins while it waits. While the exit waits for it, a notice that stays says so.
import { useEffect } from "react";
import { showToast } from "../../components/toasts";
import { t } from "../../i18n";
import { usePreferences } from "../../settings";
import { errorText } from "../../shell/errors";
import { bringWindowForward, exitProcess, hideWindow, onCloseRequested } from "../../shell/frameServices";
import { closeDecision, decisionAfterWork, hasUnsavedWork, type CloseDecision, type CloseSituation } from "../../queue/closeDecision";
import { useFrameSession } from "../../queue/frameSession";
import { finishWorkBeforeExit, noticeExitWaitsForRoom, onRecordingWaitsForRoom, pageWorkOnItsWay, useRecordingShown, useUnwrittenChanges } from "./exitWork";
import { WaitingRecordingDialog } from "./WaitingRecordingDialog";
import { askWhileRecordingWaits, waitQuestion, type WaitChoice } from "./waitingRecording";

export interface CloseActions {
  hide(): Promise<unknown>;
  /** Shows the window, restored and focused, to ask there. */
  bringForward(): Promise<unknown>;
  confirm(question: string): boolean;
  /** Lets the work on its way end: a running recording stopped and saved, project writes in. */
  finishWork(): Promise<void>;
  /** Whether changes of projects are still not written (the disk refused them). */
  unwritten(): boolean;
  /**
   * Calls `listener` now and later whenever the disk refuses the recording's audio, which then
   * waits in memory for room; answers the function that stops it.
   */
  onRecordingWaits(listener: () => void): () => void;
  /**
   * Asks whether to wait for that recording, quit now or stay (in the window, brought forward
   * first); "room" once the disk takes its audio again before anyone answered.
   */
  askAboutWaitingRecording(): Promise<WaitChoice>;
  /**
   * While the exit waits for that recording: a notice that stays, saying that the application
   * quits by itself once there is room; answers the function that takes it away.
   */
  noticeExitWaits(): () => void;
  /** Says why the process stays (the work could not be finished). */
  showError(message: string): void;
  exit(): Promise<unknown>;
}

const pageCloseActions: CloseActions = {
  hide: hideWindow,
  bringForward: bringWindowForward,
  // The web view's own confirmation box blocks the page until it is answered.
  confirm: (question) => window.confirm(question),
  finishWork: () => finishWorkBeforeExit(),
  unwritten: () => pageWorkOnItsWay.writers.anyUnwritten(),
  onRecordingWaits: (listener) => onRecordingWaitsForRoom(listener),
  askAboutWaitingRecording: () => askWhileRecordingWaits(waitQuestion, pageWorkOnItsWay.recording),
  noticeExitWaits: () => noticeExitWaitsForRoom(),
  showError: (description) => void showToast({ kind: "error", title: t("error"), description }),
  exit: () => exitProcess(0),
};

/** An exit on its way, from its first question to its end: a later close request may still change it. */
interface ExitUnderWay {
  /** The question about a waiting recording is open. */
  asking: boolean;
  /**
   * A later request's answer took over: to stay after all (the work goes on, the process does not
   * end) or to quit now (it has ended the process itself).
   */
  overruled: boolean;
  /** Takes away the notice that the exit waits for the recording, while it shows. */
  endNotice: (() => void) | null;
}

const exitsUnderWay = new WeakMap<CloseActions, ExitUnderWay>();

/** Asks when the decision says so; answers whether to go on. */
async function agreed(decision: CloseDecision, actions: CloseActions): Promise<boolean> {
  if (decision.kind !== "ask") return true;
  // Never a question in a hidden window: the user could not see it, and the page would wait on it.
  if (decision.showWindow) await actions.bringForward().catch((err) => console.error("failed to show the window:", err));
  return actions.confirm(t(decision.question));
}

function recordingWaitsNow(actions: CloseActions): boolean {
  let waits = false;
  actions.onRecordingWaits(() => (waits = true))();
  return waits;
}

async function askAboutWaitingRecording(actions: CloseActions, exit: ExitUnderWay): Promise<WaitChoice> {
  exit.asking = true;
  try {
    await actions.bringForward().catch((err) => console.error("failed to show the window:", err));
    return await actions.askAboutWaitingRecording();
  } finally {
    exit.asking = false;
  }
}

/** Once the waiting recording is answered for, a question about the recording alone has nothing left to ask. */
function afterRecordingAnswered(decision: CloseDecision): CloseDecision {
  return decision.kind === "ask" && decision.question === "confirmExitRecording" ? { kind: "exit" } : decision;
}

/** From now on the exit waits for the recording, and a notice that stays says so. */
function noticeWaiting(actions: CloseActions, exit: ExitUnderWay): void {
  exit.endNotice ??= actions.noticeExitWaits();
}

function endNotice(exit: ExitUnderWay): void {
  exit.endNotice?.();
  exit.endNotice = null;
}

/**
 * Lets the work on its way end. Should the recording come to wait for room meanwhile (unless the
 * user has chosen to wait already), asks again: "quit" and "stay" end the waiting at once.
 */
async function finishWork(actions: CloseActions, exit: ExitUnderWay, waitChosen: boolean): Promise<"quit" | "stay" | "finished"> {
  const work = actions.finishWork().then(() => "finished" as const);
  work.catch(() => {}); // a choice to quit or stay stops waiting for it; its failure is then no one's to show
  try {
    for (;;) {
      if (waitChosen) noticeWaiting(actions, exit);
      let stopWatching = () => {};
      const waits = waitChosen
        ? new Promise<never>(() => {})
        : new Promise<"waits">((resolve) => (stopWatching = actions.onRecordingWaits(() => resolve("waits"))));
      const outcome = await Promise.race([work, waits]).finally(() => stopWatching());
      if (outcome === "finished") return exit.overruled ? "stay" : "finished";
      const choice = await askAboutWaitingRecording(actions, exit);
      if (choice === "quit" || choice === "stay") return choice;
      // "room": nothing waits now; should the disk refuse the audio again, the question comes again.
      if (choice === "wait") waitChosen = true;
    }
  } finally {
    endNotice(exit);
  }
}

/** A close request while an exit is on its way: only a recording that waits for room has something to ask. */
async function closeAgain(actions: CloseActions, exit: ExitUnderWay): Promise<void> {
  if (exit.asking) {
    await actions.bringForward().catch((err) => console.error("failed to show the window:", err));
    return;
  }
  if (!recordingWaitsNow(actions)) return;
  const choice = await askAboutWaitingRecording(actions, exit);
  // Nothing waits any more: the exit goes on as it was.
  if (choice === "room") return;
  exit.overruled = choice !== "wait";
  if (exit.overruled) endNotice(exit);
  if (choice === "quit") await actions.exit();
}

export async function actOnClose(situation: CloseSituation, actions: CloseActions = pageCloseActions): Promise<void> {
  try {
    const decision = closeDecision(situation);
    if (decision.kind === "hide") {
      await actions.hide().catch((err) => console.error("failed to hide the window:", err));
      return;
    }
    const underWay = exitsUnderWay.get(actions);
    if (underWay) return await closeAgain(actions, underWay);
    const exit: ExitUnderWay = { asking: false, overruled: false, endNotice: null };
    exitsUnderWay.set(actions, exit);
    try {
      await exitWhenDone(decision, situation, actions, exit);
    } finally {
      exitsUnderWay.delete(actions);
    }
  } catch (err) {
    console.error("failed to end the application:", err);
  }
}

async function exitWhenDone(decision: CloseDecision, situation: CloseSituation, actions: CloseActions, exit: ExitUnderWay): Promise<void> {
  let waitChosen = false;
  if (recordingWaitsNow(actions)) {
    const choice = await askAboutWaitingRecording(actions, exit);
    if (choice === "stay") return;
    // "room": nothing waits any more, and the close goes on as it would have without the question.
    if (choice !== "room") decision = afterRecordingAnswered(decision);
    // Quitting now still asks about other work it would lose.
    if (choice === "quit") {
      if (await agreed(decision, actions)) await actions.exit();
      return;
    }
    waitChosen = choice === "wait";
  }
  if (!(await agreed(decision, actions))) return;
  let finished;
  try {
    finished = await finishWork(actions, exit, waitChosen);
  } catch (err) {
    console.error("could not finish the work before exiting:", err);
    actions.showError(errorText(err));
    return;
  }
  if (finished === "stay") return;
  if (finished === "finished" && !(await agreed(decisionAfterWork(decision, situation, actions.unwritten()), actions))) return;
  await actions.exit();
}

/** Holds the main window's close requests while mounted; registered anew when its inputs change. */
export function CloseGuard({ actions = pageCloseActions }: { actions?: CloseActions }) {
  const { closeToTray } = usePreferences();
  const { running, jobs } = useFrameSession();
  const losesWork = hasUnsavedWork(running, jobs);
  const recording = useRecordingShown();
  const unwritten = useUnwrittenChanges();
  useEffect(
    () => onCloseRequested(({ quit }) => void actOnClose({ quit, closeToTray, losesWork, recording, unwritten }, actions)),
    [closeToTray, losesWork, recording, unwritten, actions],
  );
  return actions === pageCloseActions ? <WaitingRecordingDialog /> : null;
}
