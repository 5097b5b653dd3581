// Any screen opens the settings dialog with a window event; the dialog, placed once by the main
// frame, listens for it.

export const OPEN_SETTINGS_EVENT = "zuvo:open-settings";

/** Opens the settings dialog at a section or sub-page (anything else: the general section). */
export function openSettings(scrollTo?: string): void {
  window.dispatchEvent(new CustomEvent(OPEN_SETTINGS_EVENT, { detail: { scrollTo } }));
}
