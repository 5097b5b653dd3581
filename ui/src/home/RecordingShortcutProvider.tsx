// The global recording shortcut and recordings started by shortcut or by the meeting prompt.
// Until recording by shortcut is built, the provider passes its children through.
import type { ReactNode } from "react";

export function RecordingShortcutProvider({ children }: { children: ReactNode }) {
  return <>{children}</>;
}
