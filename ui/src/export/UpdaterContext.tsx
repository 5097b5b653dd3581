// Update check, download and installation state, and the modal that shows a download's progress.
// Until the updater is built, the provider passes its children through and the modal shows nothing.
import { createContext, useContext, type ReactNode } from "react";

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

export function UpdaterProvider({ children }: { children: ReactNode }) {
  return <UpdaterContext.Provider value={NO_UPDATE}>{children}</UpdaterContext.Provider>;
}

export function UpdatingModal() {
  return null;
}
