// Update check, download and installation state, and the modal that shows a download's progress.
// Until the updater is built, the provider passes its children through and the modal shows nothing.
import type { ReactNode } from "react";

export function UpdaterProvider({ children }: { children: ReactNode }) {
  return <>{children}</>;
}

export function UpdatingModal() {
  return null;
}
