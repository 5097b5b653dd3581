// The main window's close button: hide to the tray, ask before losing work, or end the process.
import { useEffect } from "react";
import { t } from "../../i18n";
import { usePreferences } from "../../settings";
import { exitProcess, hideWindow, onCloseRequested } from "../../shell/frameServices";
import { closeDecision, hasUnsavedWork, type CloseDecision } from "../../queue/closeDecision";
import { useFrameSession } from "../../queue/frameSession";

export interface CloseActions {
  hide(): Promise<unknown>;
  confirm(question: string): boolean;
  exit(): Promise<unknown>;
}

const pageCloseActions: CloseActions = {
  hide: hideWindow,
  // The web view's own confirmation box blocks the page until it is answered.
  confirm: (question) => window.confirm(question),
  exit: () => exitProcess(0),
};

export async function actOnClose(decision: CloseDecision, actions: CloseActions = pageCloseActions): Promise<void> {
  try {
    if (decision === "hide") {
      await actions.hide().catch((err) => console.error("failed to hide the window:", err));
      return;
    }
    if (decision === "ask" && !actions.confirm(t("confirmExit"))) return;
    await actions.exit();
  } catch (err) {
    console.error("failed to end the application:", err);
  }
}

/** Holds the main window's close requests while mounted; registered anew when its inputs change. */
export function CloseGuard({ actions = pageCloseActions }: { actions?: CloseActions }) {
  const { closeToTray } = usePreferences();
  const { running, jobs } = useFrameSession();
  const busy = hasUnsavedWork(running, jobs);
  useEffect(() => onCloseRequested(() => void actOnClose(closeDecision(closeToTray, busy), actions)), [closeToTray, busy, actions]);
  return null;
}
