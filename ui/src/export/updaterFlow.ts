// The application update as a small store: the check at start, and the update itself (confirm,
// download with progress, install, offer to relaunch). The shell's services come in through
// `UpdaterServices`, so the rules run the same over the real updater and over a stand-in.
import { t } from "../i18n";
import { errorText } from "../shell/errors";
import type { DownloadEvent, FoundUpdate } from "../shell/updaterServices";

export interface UpdaterServices {
  check(): Promise<FoundUpdate | null>;
  download(update: FoundUpdate, onEvent: (event: DownloadEvent) => void): Promise<void>;
  install(update: FoundUpdate): Promise<void>;
  /** A question of kind information; true for the first button. */
  ask(question: { title: string; message: string; yes: string; no: string }): Promise<boolean>;
  restart(): Promise<void>;
  /** Whether a recording runs, which the restart stops and saves first. */
  recordingRuns?(): boolean;
  /** Opens the error dialog with this text as its log. */
  showError(text: string): void;
}

export interface UpdaterState {
  /** An update was found and is not yet installed. */
  availableUpdate: boolean;
  manifest: FoundUpdate | null;
  /** The update is being downloaded or installed (the progress modal is open). */
  updating: boolean;
  /** The download's expected length in bytes, while known. */
  expectedLength: number | null;
  /** Bytes received so far, while an update runs. */
  receivedLength: number | null;
}

export const INITIAL_UPDATER_STATE: UpdaterState = Object.freeze({
  availableUpdate: false,
  manifest: null,
  updating: false,
  expectedLength: null,
  receivedLength: null,
});

/**
 * Download progress in percent: null when no update runs, 0 while the expected length or the
 * received count is unknown or 0.
 */
export function downloadProgress(state: UpdaterState): number | null {
  if (!state.updating) return null;
  const { expectedLength, receivedLength } = state;
  if (!expectedLength || !receivedLength) return 0;
  return Math.min(100, (receivedLength / expectedLength) * 100);
}

/** The state after one download event. */
export function applyDownloadEvent(state: UpdaterState, event: DownloadEvent): UpdaterState {
  switch (event.event) {
    case "Started": {
      const length = event.data?.contentLength;
      return { ...state, expectedLength: typeof length === "number" ? length : null };
    }
    case "Progress":
      return { ...state, receivedLength: (state.receivedLength ?? 0) + (event.data?.chunkLength ?? 0) };
    default:
      return state;
  }
}

export interface Updater {
  state(): UpdaterState;
  subscribe(listener: () => void): () => void;
  /** Asks the feed once; a failure is written to the console only. */
  check(): Promise<void>;
  /** The update, from the user's confirmation to the relaunch question. */
  updateApp(): Promise<void>;
}

export function createUpdater(services: UpdaterServices): Updater {
  let state = INITIAL_UPDATER_STATE;
  const listeners = new Set<() => void>();
  const set = (next: Partial<UpdaterState>) => {
    state = { ...state, ...next };
    for (const listener of listeners) listener();
  };

  async function check() {
    try {
      const update = await services.check();
      if (update) set({ availableUpdate: update.available, manifest: update });
    } catch (error) {
      // No network or no feed: the application simply offers no update.
      console.warn("failed to check for updates:", errorText(error));
    }
  }

  async function updateApp() {
    const update = state.manifest;
    if (!update) return;
    const { version } = update;
    try {
      const confirmed = await services.ask({
        title: t("askForUpdateTitle"),
        message: t("askForUpdateBody", { version }),
        yes: t("confirmUpdate"),
        no: t("cancelUpdate"),
      });
      if (!confirmed) return;
      set({ updating: true, expectedLength: null, receivedLength: null });
      console.log(`Installing update ${version}, ${update.date ?? ""}, ${update.body ?? ""}`);
      await services.download(update, (event) => {
        // Events that come late, after the modal closed, change nothing.
        if (state.updating) set(applyDownloadEvent(state, event));
      });
      await services.install(update);
      set({ updating: false, expectedLength: null, receivedLength: null });
      const relaunch = await services.ask({
        title: t("askForRelaunchTitle"),
        message: t(services.recordingRuns?.() ? "askForRelaunchBodyRecording" : "askForRelaunchBody"),
        yes: t("confirmRelaunch"),
        no: t("cancelRelaunch"),
      });
      if (relaunch) {
        console.log("relaunch....");
        await services.restart();
      }
      // Installed: the new version waits for the next start.
      set({ availableUpdate: false });
    } catch (error) {
      const text = errorText(error);
      console.error("the update failed:", text);
      set({ updating: false, expectedLength: null, receivedLength: null });
      services.showError(text);
    }
  }

  return {
    state: () => state,
    subscribe(listener) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    check,
    updateApp,
  };
}
