// The error dialog: an error's text with copy, report and reset. Bound to the shared state for
// the page's parts, and kept on its own by the error-boundary fallback.
import type { MouseEvent, ReactNode } from "react";
import { useT } from "../../i18n";
import { writeClipboardText } from "../../shell/frameServices";
import { useErrorDialog } from "../../components/errorDialogState";
import { factoryReset as runPageFactoryReset } from "./factoryReset";
import "./dialogs.css";
import { CopyIcon } from "../../components/icons";
import { ModalDialog } from "../../components/ModalDialog";
import { diagnosticsText, openBugReport } from "./reportIssue";
import { useBugReportAddress } from "./useBugReportAddress";

/** What the dialog's controls do; the page's real services unless a caller replaces them. */
export interface ErrorDialogActions {
  copy(text: string): Promise<unknown>;
  report(formAddress: string, log: string): Promise<void>;
  reset(): Promise<void>;
}

export const pageErrorDialogActions: ErrorDialogActions = {
  copy: (text) => writeClipboardText(text).catch(() => undefined),
  async report(formAddress, log) {
    const diagnostics = await diagnosticsText();
    await openBugReport(formAddress, `${log}\n${diagnostics}`);
  },
  reset: () => runPageFactoryReset(),
};

// These act when the mouse button goes down (as the log's copy icon and the report button do);
// a keyboard press, which has no mouse-down, acts on click.
function onPress(action: () => void) {
  return {
    onMouseDown: (e: MouseEvent) => {
      if (e.button === 0) action();
    },
    onClick: (e: MouseEvent) => {
      if (e.detail === 0) action();
    },
  };
}

export interface ErrorDialogViewProps {
  open: boolean;
  log: string;
  /** Escape, a press outside and the cross. */
  onDismiss(): void;
  /** The footer's Close button. */
  onClose(): void;
  onReset(): void;
  actions?: ErrorDialogActions;
  /** The new-issue form address; empty hides Report Issue. */
  formAddress: string;
  /** Shown between the log and the actions (the crash screen's running recording). */
  children?: ReactNode;
}

export function ErrorDialogView({ open, log, onDismiss, onClose, onReset, actions = pageErrorDialogActions, formAddress, children }: ErrorDialogViewProps) {
  const t = useT();
  return (
    <ModalDialog
      open={open}
      onOpenChange={(next) => {
        if (!next) onDismiss();
      }}
      title={t("errorTitle")}
      description={t("modalErrorBody")}
    >
      <div className="error-log">
        <textarea className="error-log-text" readOnly dir="ltr" value={log} aria-label={t("errorTitle")} />
        <button type="button" className="icon-button error-log-copy" aria-label={t("copyLogs")} title={t("copyLogs")} {...onPress(() => void actions.copy(log))}>
          <CopyIcon size={24} />
        </button>
      </div>
      {children}
      <div className="error-actions">
        <button type="button" className="btn btn-primary" onClick={onReset}>
          {t("resetApp")}
        </button>
        {formAddress !== "" && (
          <button type="button" className="btn btn-outline" {...onPress(() => void actions.report(formAddress, log))}>
            {t("reportIssue")}
          </button>
        )}
      </div>
      <div className="modal-footer">
        <button type="button" className="btn btn-secondary" onClick={onClose}>
          {t("modalClose")}
        </button>
      </div>
    </ModalDialog>
  );
}

/** The error dialog of the main page, bound to the shared error-dialog state. */
export function ErrorDialog({ actions = pageErrorDialogActions }: { actions?: ErrorDialogActions }) {
  const { open, log, setErrorDialog } = useErrorDialog();
  const formAddress = useBugReportAddress();
  return (
    <ErrorDialogView
      open={open}
      log={log}
      formAddress={formAddress}
      actions={actions}
      onDismiss={() => setErrorDialog({ open: false, log })}
      onClose={() => setErrorDialog({ open: false, log: "" })}
      onReset={() => {
        setErrorDialog({ open: false, log: "" });
        void actions.reset();
      }}
    />
  );
}
