// The main window's application: a fixed stack of shared-state providers around one view.
// Outermost first; each entry encloses everything after it.
import { DirectionProvider } from "@radix-ui/react-direction";
import { Provider as TooltipProvider } from "@radix-ui/react-tooltip";
import { useEffect, useLayoutEffect, type ReactNode } from "react";
import { BrowserRouter, Route, Routes } from "react-router";
import { SummariesProvider } from "../ai/SummariesProvider";
import { UpdaterProvider, UpdatingModal, shellUpdaterServices, type UpdaterShellServices } from "../export/UpdaterContext";
import { ErrorDialogProvider } from "../components/errorDialogState";
import { ProgressToastProvider } from "../components/ProgressToast";
import { Toaster } from "../components/toasts";
import { ErrorDialog } from "./errors/ErrorDialog";
import { RootErrorBoundary } from "./errors/ErrorBoundaryFallback";
import { CloseGuard } from "./frame/CloseGuard";
import { finishWorkBeforeExit, pageWorkOnItsWay } from "./frame/exitWork";
import { MainFrame } from "./frame/MainFrame";
import { pageRecording } from "../home/pageRecording";
import { ThemeSync, TraySync } from "./frame/sync";
import { MeetingDetectionSync } from "../home/MeetingDetectionSync";
import { RecorderProvider } from "../home/RecorderProvider";
import { RecordingShortcutProvider } from "../home/RecordingShortcutProvider";
import { t, textDirection } from "../i18n";
import { CloudConsentProvider } from "../queue/CloudConsentProvider";
import { SessionProvider } from "../queue/SessionProvider";
import { PreferencesProvider, usePreferences } from "../settings/preferences";
import { errorText, focusWindow, showWindow } from "../shell";
import { LaunchArgsHandler } from "./LaunchArgsHandler";
import { MAIN_WINDOW } from "./startSequence";

/**
 * Keeps the document's writing direction on the display language's and hands it down; the theme
 * class and the tray menu follow the preferences.
 */
function ApplicationRoot({ children }: { children: ReactNode }) {
  const { displayLanguage } = usePreferences();
  const dir = textDirection(displayLanguage);
  useLayoutEffect(() => {
    document.body.dir = dir;
  }, [dir]);
  // The backend's word on a recording, and the end of every recording, below every screen.
  useEffect(() => pageRecording.connect(), []);
  useEffect(() => keepPageWhileWriting(), []);
  return (
    <>
      <ThemeSync />
      <TraySync />
      <DirectionProvider dir={dir}>{children}</DirectionProvider>
    </>
  );
}

/**
 * Shows and focuses the main window once the session below the routes has mounted. A window that
 * the backend created hidden (an automatic start at sign-in, "--hidden") becomes visible here too:
 * without the tray icon, which is off by default, nothing else would ever show it.
 */
export function ShowMainWindow() {
  useEffect(() => {
    (async () => {
      await showWindow(MAIN_WINDOW);
      await focusWindow(MAIN_WINDOW);
    })().catch((err: unknown) => console.error("Could not show the main window:", errorText(err)));
  }, []);
  return null;
}

/**
 * A reload or a closed tab of the browser front end would drop the project writes still queued in
 * the page and the changes the disk refused, and leave a finished recording it has taken unsaved
 * until the next start of the application: the browser asks first while there are any. (A running
 * recording is the backend's and outlives the page.)
 */
function keepPageWhileWriting(): () => void {
  const hold = (event: BeforeUnloadEvent) => {
    const { writers } = pageWorkOnItsWay;
    if (!writers.busy() && !writers.anyUnwritten() && !pageRecording.busy()) return;
    event.preventDefault();
    event.returnValue = "";
  };
  window.addEventListener("beforeunload", hold);
  return () => window.removeEventListener("beforeunload", hold);
}

/**
 * The restart after an update, once a running recording is saved and project writes are in;
 * changes the disk still refuses would be lost by it, which is asked first, as closing asks.
 */
const updaterServices: UpdaterShellServices = {
  ...shellUpdaterServices,
  recordingRuns: () => pageRecording.view().phase !== "idle",
  restart: async () => {
    await finishWorkBeforeExit();
    if (pageWorkOnItsWay.writers.anyUnwritten() && !window.confirm(t("confirmExitUnwritten"))) return;
    await shellUpdaterServices.restart();
  },
};

export function MainApplication() {
  return (
    <BrowserRouter>
      <PreferencesProvider>
        <ApplicationRoot>
          <RootErrorBoundary keptOnFailure={<CloseGuard />}>
            <ErrorDialogProvider>
              <UpdaterProvider services={updaterServices}>
                <TooltipProvider>
                  <ProgressToastProvider>
                    <RecordingShortcutProvider>
                      <ErrorDialog />
                      <UpdatingModal />
                      <MeetingDetectionSync />
                      <CloudConsentProvider>
                        <LaunchArgsHandler />
                        <Routes>
                          <Route
                            path="/"
                            element={
                              <>
                                <SessionProvider>
                                  <SummariesProvider>
                                  <RecorderProvider>
                                    <MainFrame />
                                  </RecorderProvider>
                                  </SummariesProvider>
                                </SessionProvider>
                                <ShowMainWindow />
                              </>
                            }
                          />
                          <Route path="*" element={null} />
                        </Routes>
                      </CloudConsentProvider>
                      <Toaster />
                    </RecordingShortcutProvider>
                  </ProgressToastProvider>
                </TooltipProvider>
              </UpdaterProvider>
            </ErrorDialogProvider>
          </RootErrorBoundary>
        </ApplicationRoot>
      </PreferencesProvider>
    </BrowserRouter>
  );
}
