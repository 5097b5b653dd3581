// The recents sidebar's expanded flag, remembered in web storage, and the window-level event that
// flips it everywhere at once.

export const SIDEBAR_COLLAPSED_KEY = "zuvo_sidebar_collapsed";
export const SIDEBAR_WIDTH_KEY = "zuvo_sidebar_width";
export const TOGGLE_SIDEBAR_EVENT = "zuvo:toggle-sidebar";

type ReadableStorage = Pick<Storage, "getItem">;
type WritableStorage = Pick<Storage, "setItem">;

function pageStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** Expanded unless storage says "collapsed"; storage that can't be read counts as expanded. */
export function readSidebarExpanded(storage: ReadableStorage | null = pageStorage()): boolean {
  try {
    return storage?.getItem(SIDEBAR_COLLAPSED_KEY) !== "collapsed";
  } catch {
    return true;
  }
}

/** Remembers the flag; a failed write only means it is not remembered. */
export function writeSidebarExpanded(expanded: boolean, storage: WritableStorage | null = pageStorage()): void {
  try {
    storage?.setItem(SIDEBAR_COLLAPSED_KEY, expanded ? "expanded" : "collapsed");
  } catch {
    // not remembered; the sidebar still toggles
  }
}

export function sendToggleSidebar(): void {
  window.dispatchEvent(new CustomEvent(TOGGLE_SIDEBAR_EVENT));
}

/**
 * Whether a change of the queue's size collapses an expanded sidebar: only when the queue grows
 * from at most one job to more than one.
 */
export function shouldAutoCollapse(previousJobCount: number, jobCount: number, expanded: boolean): boolean {
  return expanded && previousJobCount <= 1 && jobCount > 1;
}

export const DEFAULT_SIDEBAR_WIDTH = 288;
export const MIN_SIDEBAR_WIDTH = 248;
export const MAX_SIDEBAR_WIDTH = 380;

/** A width kept within the sidebar's limits. */
export function clampSidebarWidth(width: number): number {
  return Math.min(MAX_SIDEBAR_WIDTH, Math.max(MIN_SIDEBAR_WIDTH, width));
}

/** Remembers the width; a failed write only means it is not remembered. */
export function writeSidebarWidth(width: number, storage: WritableStorage | null = pageStorage()): void {
  try {
    storage?.setItem(SIDEBAR_WIDTH_KEY, String(width));
  } catch {
    // not remembered; the sidebar still has the width
  }
}

/** The remembered sidebar width in pixels: a stored positive number, clamped to 248..380, else 288. */
export function readSidebarWidth(storage: ReadableStorage | null = pageStorage()): number {
  let stored: string | null | undefined;
  try {
    stored = storage?.getItem(SIDEBAR_WIDTH_KEY);
  } catch {
    return DEFAULT_SIDEBAR_WIDTH;
  }
  const width = stored == null || stored.trim() === "" ? Number.NaN : Number(stored);
  if (!Number.isFinite(width) || width <= 0) return DEFAULT_SIDEBAR_WIDTH;
  return clampSidebarWidth(width);
}
