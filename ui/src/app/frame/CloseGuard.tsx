// The main window's close button and the tray's Quit: hide to the tray, ask before losing work, or
// end the process once the work on its way (a running recording, project writes) has ended.
import { useEffect } from "react";
import { showToast } from "../../components/toasts";
import { t } from "../../i18n";
import { usePreferences } from "../../settings";
import { errorText } from "../../shell/errors";
import { exitProcess, hideWindow, onCloseRequested, type CloseRequest } from "../../shell/frameServices";
import { closeDecision, hasUnsavedWork, type CloseDecision } from "../../queue/closeDecision";
import { useFrameSession } from "../../queue/frameSession";
import { finishWorkBeforeExit, useWorkOnItsWay } from "./exitWork";

export interface CloseActions {
  hide(): Promise<unknown>;
  confirm(question: string): boolean;
  /** Lets the work on its way end: a running recording stopped and saved, project writes in. */
  finishWork(): Promise<void>;
  /** Says why the process stays (the work could not be finished). */
  showError(message: string): void;
  exit(): Promise<unknown>;
}

const pageCloseActions: CloseActions = {
  hide: hideWindow,
  // The web view's own confirmation box blocks the page until it is answered.
  confirm: (question) => window.confirm(question),
  finishWork: () => finishWorkBeforeExit(),
  showError: (description) => void showToast({ kind: "error", title: t("error"), description }),
  exit: () => exitProcess(0),
};

/** `recording`: a recording runs, so the question says that closing stops and saves it. */
export async function actOnClose(decision: CloseDecision, actions: CloseActions = pageCloseActions, recording = false): Promise<void> {
  try {
    if (decision === "hide") {
      await actions.hide().catch((err) => console.error("failed to hide the window:", err));
      return;
    }
    if (decision === "ask" && !actions.confirm(t(recording ? "confirmExitRecording" : "confirmExit"))) return;
    try {
      await actions.finishWork();
    } catch (err) {
      console.error("could not finish the work before exiting:", err);
      actions.showError(errorText(err));
      return;
    }
    await actions.exit();
  } catch (err) {
    console.error("failed to end the application:", err);
  }
}

/**
 * What a close asks for. The tray's Quit ends the application whatever the tray setting; pending
 * project writes and a running recording count as work, as a run and unsaved transcripts do.
 */
export function closeRequestDecision(request: CloseRequest, closeToTray: boolean, busy: boolean): CloseDecision {
  return closeDecision(closeToTray && !request.quit, busy);
}

/** Holds the main window's close requests while mounted; registered anew when its inputs change. */
export function CloseGuard({ actions = pageCloseActions }: { actions?: CloseActions }) {
  const { closeToTray } = usePreferences();
  const { running, jobs } = useFrameSession();
  const work = useWorkOnItsWay();
  const busy = hasUnsavedWork(running, jobs) || work.writing || work.recording;
  useEffect(
    () => onCloseRequested((request) => void actOnClose(closeRequestDecision(request, closeToTray, busy), actions, work.recording)),
    [closeToTray, busy, actions, work.recording],
  );
  return null;
}
