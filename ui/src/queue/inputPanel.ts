// The input panel the home screen shows, and whether a recording runs (which pins the record panel).
// Both live for the page's lifetime only: every start of the main window begins on the drop zone.
import { useSyncExternalStore } from "react";

export type InputPanel = "none" | "record" | "link";

/** The setting that keeps a note of the last input panel used ("file", "record" or "link"). */
export const HOME_TAB_KEY = "ui.homeTab";

interface PanelState {
  panel: InputPanel;
  recording: boolean;
}

let state: PanelState = { panel: "none", recording: false };
const listeners = new Set<() => void>();

function update(next: Partial<PanelState>): void {
  const merged = { ...state, ...next };
  if (merged.panel === state.panel && merged.recording === state.recording) return;
  state = merged;
  for (const listener of listeners) listener();
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}

/**
 * The panel on screen. A running recording keeps the record panel, whatever asked for another one
 * meanwhile ("New transcription", a drop): its Stop button must stay in reach. The panel asked for
 * is kept and shows once the recording has ended.
 */
const shownPanel = ({ panel, recording }: PanelState): InputPanel => (recording ? "record" : panel);

export const getPanel = (): InputPanel => shownPanel(state);
export const setPanel = (panel: InputPanel): void => update({ panel });
/** Told by whatever starts or ends a recording (record panel, shortcut, meeting prompt). */
export const setRecordingActive = (recording: boolean): void => update({ recording });

/** Calls the listener with the recording flag now and whenever the store changes. */
export function subscribeRecordingActive(listener: (recording: boolean) => void): () => void {
  listener(state.recording);
  return subscribe(() => listener(state.recording));
}

export function usePanel(): InputPanel {
  return useSyncExternalStore(subscribe, getPanel);
}

export function useRecordingActive(): boolean {
  return useSyncExternalStore(subscribe, () => state.recording);
}

/** The panel after a click on a switch button; null when the click changes nothing. */
export function panelAfterClick(current: InputPanel, clicked: InputPanel, recording: boolean): InputPanel | null {
  if (recording || clicked === current) return null;
  return clicked;
}
