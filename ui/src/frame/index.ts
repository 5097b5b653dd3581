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
export { MainFrame } from "./MainFrame";
export { FrameSessionContext, IDLE_SESSION, useFrameSession, type FrameSession, type SessionMode } from "./frameSession";
export { Toaster, showToast, dismissToast, type ToastKind, type ToastRequest } from "./toasts";
export { ProgressToastProvider, useProgressToast, type ProgressToastValue } from "./ProgressToast";
export { CloseGuard } from "./CloseGuard";
export { ThemeSync, TraySync, useThemeClass, useTraySync } from "./sync";
export { TOGGLE_SIDEBAR_EVENT, SIDEBAR_COLLAPSED_KEY, SIDEBAR_WIDTH_KEY } from "./sidebarState";
export { useFileDrop } from "./useFileDrop";
export { HomeScreen, TranscriptPage, MediaPlayer, RecentsSidebar } from "./screens";
