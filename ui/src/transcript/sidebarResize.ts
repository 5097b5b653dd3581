// Resizing the recents sidebar by its handle: the width follows the pointer within its limits,
// dragging close to the window's left edge collapses the sidebar instead, and a double click
// returns to the default width.
import { clampSidebarWidth, DEFAULT_SIDEBAR_WIDTH } from "./sidebarState";

/** A pointer closer than this to the window's left edge collapses the sidebar. */
export const COLLAPSE_POINTER_X = 56;

export interface ResizeDrag {
  startX: number;
  startWidth: number;
  /** The width the pointer asks for, before clamping. */
  rawWidth: number;
}

/** Only the primary button starts a drag. */
export const startsResize = (button: number): boolean => button === 0;

export function beginResize(pointerX: number, width: number): ResizeDrag {
  return { startX: pointerX, startWidth: width, rawWidth: width };
}

export type ResizeMove =
  /** End the drag now (release the pointer, store nothing) and collapse the sidebar. */
  | { kind: "collapse" }
  | { kind: "resize"; drag: ResizeDrag; width: number };

export function moveResize(drag: ResizeDrag, pointerX: number): ResizeMove {
  if (pointerX < COLLAPSE_POINTER_X) return { kind: "collapse" };
  const rawWidth = drag.startWidth + (pointerX - drag.startX);
  return { kind: "resize", drag: { ...drag, rawWidth }, width: clampSidebarWidth(rawWidth) };
}

/** The width to store when the pointer is released or the drag cancelled. */
export function endResize(drag: ResizeDrag): number {
  return clampSidebarWidth(drag.rawWidth);
}

/** A double click on the handle: back to the default width (also stored). */
export const resetSidebarWidth = (): number => DEFAULT_SIDEBAR_WIDTH;
