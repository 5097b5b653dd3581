// The main window's frame: layout, toasts, themes, the shared modal dialog frame, the error
// dialog with diagnostics and reset, and the close guard with the tray labels.
export { ModalDialog, type ModalDialogProps } from "./ModalDialog";
export { ErrorDialogProvider, useErrorDialog, type ErrorDialogState, type ErrorDialogValue } from "./errorDialogState";
export { ErrorDialog } from "./ErrorDialog";
export { ErrorBoundaryFallback, RootErrorBoundary } from "./ErrorBoundaryFallback";
export { factoryReset } from "./factoryReset";
export { diagnosticsText, openBugReport, bugReportFormAddress } from "./reportIssue";
export { logBlock } from "./diagnostics";
export { reportTitle } from "./reportTitle";
export { bugReportLink } from "./bugReport";
export { MainFrame, ProgressToastProvider, Toaster, ThemeSync, TraySync } from "./pendingFrame";
