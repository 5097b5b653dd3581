// The main window's close button and the tray's Quit: hide to the tray, ask before losing work, or
// end the process once the work on its way (a running recording, project writes) has ended. The
// rules are `closeDecision`'s; the tray's Quit never asks.
import { useEffect } from "react";
import { showToast } from "../../components/toasts";
import { t } from "../../i18n";
import { usePreferences } from "../../settings";
import { errorText } from "../../shell/errors";
import { exitProcess, hideWindow, onCloseRequested } from "../../shell/frameServices";
import { closeDecision, hasUnsavedWork, type CloseDecision } from "../../queue/closeDecision";
import { useFrameSession } from "../../queue/frameSession";
import { finishWorkBeforeExit, useRecordingShown } from "./exitWork";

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

export async function actOnClose(decision: CloseDecision, actions: CloseActions = pageCloseActions): Promise<void> {
  try {
    if (decision.kind === "hide") {
      await actions.hide().catch((err) => console.error("failed to hide the window:", err));
      return;
    }
    if (decision.kind === "ask" && !actions.confirm(t(decision.question))) return;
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

/** Holds the main window's close requests while mounted; registered anew when its inputs change. */
export function CloseGuard({ actions = pageCloseActions }: { actions?: CloseActions }) {
  const { closeToTray } = usePreferences();
  const { running, jobs } = useFrameSession();
  const losesWork = hasUnsavedWork(running, jobs);
  const recording = useRecordingShown();
  useEffect(
    () => onCloseRequested(({ quit }) => void actOnClose(closeDecision({ quit, closeToTray, losesWork, recording }), actions)),
    [closeToTray, losesWork, recording, actions],
  );
  return null;
}
