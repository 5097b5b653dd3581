// Update check, download and installation state of the main window, and the modal that shows a
// download's progress. The rules live in updaterFlow.ts; this binds them to the shell's updater,
// its question dialogs, the process restart and the page's error dialog.
import * as Dialog from "@radix-ui/react-dialog";
import { createContext, useContext, useEffect, useMemo, useRef, useState, useSyncExternalStore, type ReactNode } from "react";
import { useErrorDialog } from "../components/errorDialogState";
import { useT } from "../i18n";
import { askWithButtons } from "../shell/settingsServices";
import { checkForUpdate, downloadUpdate, installUpdate, restartApp } from "../shell/updaterServices";
import { createUpdater, downloadProgress, type UpdaterServices } from "./updaterFlow";
import "../components/theme.css";
import "./updater.css";

export interface UpdateManifest {
  version: string;
  date?: string | null;
  body?: string | null;
  currentVersion: string;
}

export interface UpdaterValue {
  availableUpdate: boolean;
  manifest: UpdateManifest | null;
  updating: boolean;
  /** Download progress in percent, null when no update runs. */
  progress: number | null;
  updateApp(): void;
}

const NO_UPDATE: UpdaterValue = Object.freeze({ availableUpdate: false, manifest: null, updating: false, progress: null, updateApp: () => {} });
const UpdaterContext = createContext<UpdaterValue>(NO_UPDATE);

export function useUpdater(): UpdaterValue {
  return useContext(UpdaterContext);
}

/** The services the provider drives: the shell's, unless a caller brings its own. */
export type UpdaterShellServices = Omit<UpdaterServices, "showError">;

export const shellUpdaterServices: UpdaterShellServices = {
  check: checkForUpdate,
  download: downloadUpdate,
  install: installUpdate,
  ask: (question) => askWithButtons(question.message, question),
  restart: restartApp,
};

/** Holds the update state of the main window; checks the feed once when it mounts. */
export function UpdaterProvider({ children, services = shellUpdaterServices }: { children: ReactNode; services?: UpdaterShellServices }) {
  const { setErrorDialog } = useErrorDialog();
  const showError = useRef(setErrorDialog);
  showError.current = setErrorDialog;
  const [updater] = useState(() => createUpdater({ ...services, showError: (log) => showError.current({ open: true, log }) }));
  const state = useSyncExternalStore(updater.subscribe, updater.state, updater.state);

  const checked = useRef(false);
  useEffect(() => {
    if (checked.current) return;
    checked.current = true;
    void updater.check();
  }, [updater]);

  const value = useMemo<UpdaterValue>(
    () => ({
      availableUpdate: state.availableUpdate,
      manifest: state.manifest,
      updating: state.updating,
      progress: downloadProgress(state),
      updateApp: () => void updater.updateApp(),
    }),
    [state, updater],
  );
  return <UpdaterContext.Provider value={value}>{children}</UpdaterContext.Provider>;
}

/**
 * The progress window while an update downloads and installs. It cannot be dismissed: it has no
 * close button, and Escape or a press outside leave it open; it closes when the update ends.
 */
export function UpdatingModal() {
  const t = useT();
  const { updating, progress, manifest } = useUpdater();
  const percent = progress ?? 0;
  const keepOpen = (event: Event) => event.preventDefault();
  return (
    <Dialog.Root open={updating}>
      <Dialog.Portal>
        <Dialog.Overlay className="modal-overlay" />
        <Dialog.Content className="modal-panel updating-modal" onEscapeKeyDown={keepOpen} onPointerDownOutside={keepOpen} onInteractOutside={keepOpen}>
          <div className="modal-header">
            <Dialog.Title className="modal-title">{t("updatingModalTitle")}</Dialog.Title>
            <Dialog.Description className="modal-description">{t("updatingModalBody", { version: manifest?.version ?? "" })}</Dialog.Description>
          </div>
          <div
            className="updating-progress"
            role="progressbar"
            aria-label={t("updatingModalTitle")}
            aria-valuemin={0}
            aria-valuemax={100}
            aria-valuenow={Math.round(percent)}
          >
            <div className="updating-progress-fill" style={{ width: `${percent}%` }} />
          </div>
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
