// The main window's close button and the tray's Quit: hide to the tray, ask before losing work, or
// end the process once the work on its way (a running recording, project writes) has ended. The
// rules are `closeDecision`'s; the tray's Quit asks only about changes the disk refused.
import { useEffect } from "react";
import { showToast } from "../../components/toasts";
import { t } from "../../i18n";
import { usePreferences } from "../../settings";
import { errorText } from "../../shell/errors";
import { bringWindowForward, exitProcess, hideWindow, onCloseRequested } from "../../shell/frameServices";
import { closeDecision, decisionAfterWork, hasUnsavedWork, type CloseDecision, type CloseSituation } from "../../queue/closeDecision";
import { useFrameSession } from "../../queue/frameSession";
import { finishWorkBeforeExit, pageWorkOnItsWay, useRecordingShown, useUnwrittenChanges } from "./exitWork";

export interface CloseActions {
  hide(): Promise<unknown>;
  /** Shows the window, restored and focused, to ask there. */
  bringForward(): Promise<unknown>;
  confirm(question: string): boolean;
  /** Lets the work on its way end: a running recording stopped and saved, project writes in. */
  finishWork(): Promise<void>;
  /** Whether changes of projects are still not written (the disk refused them). */
  unwritten(): boolean;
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
  showError: (description) => void showToast({ kind: "error", title: t("error"), description }),
  exit: () => exitProcess(0),
};

/** Asks when the decision says so; answers whether to go on. */
async function agreed(decision: CloseDecision, actions: CloseActions): Promise<boolean> {
  if (decision.kind !== "ask") return true;
  // Never a question in a hidden window: the user could not see it, and the page would wait on it.
  if (decision.showWindow) await actions.bringForward().catch((err) => console.error("failed to show the window:", err));
  return actions.confirm(t(decision.question));
}

export async function actOnClose(situation: CloseSituation, actions: CloseActions = pageCloseActions): Promise<void> {
  try {
    const decision = closeDecision(situation);
    if (decision.kind === "hide") {
      await actions.hide().catch((err) => console.error("failed to hide the window:", err));
      return;
    }
    if (!(await agreed(decision, actions))) return;
    try {
      await actions.finishWork();
    } catch (err) {
      console.error("could not finish the work before exiting:", err);
      actions.showError(errorText(err));
      return;
    }
    if (!(await agreed(decisionAfterWork(decision, situation, actions.unwritten()), actions))) return;
    await actions.exit();
  } catch (err) {
    console.error("failed to end the application:", err);
  }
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
  return null;
}
