// Where the main window's toasts stand, from its measured layout. Their place is the end of the
// main column, just above the controls along its bottom (the player, the question box docked
// above it): there they cover only reading text, never the header strip with the recording bar,
// the transcript page's header, the question box or the player, and never the recents sidebar.
// A dialog that reaches into that place moves them beside it, into the free part of its
// navigation (the settings dialog's section list leaves its lower part empty), or over its top
// edge, where dialogs keep their title.
import type { ToastArea } from "../../components/toasts";

export interface Box {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface DialogLayout {
  box: Box;
  /**
   * The dialog's navigation: its box, the bottom of its last entry, and the end of the empty space
   * below that entry (the top of the next control of the navigation's column, or its bottom).
   */
  navigation: { box: Box; entriesBottom: number; freeBottom: number } | null;
}

export interface FrameLayout {
  viewport: { width: number; height: number };
  direction: "ltr" | "rtl";
  /** The main column, beside the recents sidebar. */
  column: Box;
  /** The top of the lowest controls of the column: the player, a question box docked above it. */
  bottomControlsTop: number;
  /** The open dialogs (pop-overs too), the topmost last. */
  dialogs: readonly DialogLayout[];
}

/** The space between the toasts and the controls and edges around them. */
export const TOAST_MARGIN = 16;
/** The width of a toast where there is room. */
export const TOAST_WIDTH = 356;
/** Narrower than this, a toast's text breaks into too many lines: such a place is not used. */
export const MIN_TOAST_WIDTH = 180;
/** The height kept for toasts: a title, two lines of description and an action button. */
export const TOAST_ROOM = 120;

/** The area at the end of a span of the window (in the display language's direction), growing up from `bottom`. */
function atEndOf(span: { left: number; right: number }, bottom: number, margin: number, layout: FrameLayout): ToastArea | null {
  const width = Math.min(TOAST_WIDTH, span.right - span.left - 2 * margin);
  if (width < MIN_TOAST_WIDTH) return null;
  const left = layout.direction === "rtl" ? span.left + margin : span.right - margin - width;
  return { edge: "bottom", inset: layout.viewport.height - bottom, left, width };
}

/** The box a bottom-edged area keeps free for its toasts. */
function roomOf(area: ToastArea, layout: FrameLayout): Box {
  const bottom = layout.viewport.height - area.inset;
  return { left: area.left, right: area.left + area.width, top: bottom - TOAST_ROOM, bottom };
}

function overlaps(a: Box, b: Box): boolean {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

/** Between the dialog and the end of the column, at the same height as usual. */
function besideDialog(dialog: DialogLayout, bottom: number, layout: FrameLayout): ToastArea | null {
  const { column } = layout;
  const span = layout.direction === "rtl" ? { left: column.left, right: dialog.box.left } : { left: dialog.box.right, right: column.right };
  return atEndOf(span, bottom, TOAST_MARGIN, layout);
}

/** In the empty part of the dialog's navigation, below its last entry; a longer toast scrolls there. */
function inNavigation(dialog: DialogLayout, layout: FrameLayout): ToastArea | null {
  const navigation = dialog.navigation;
  if (navigation === null) return null;
  const bottom = navigation.freeBottom - TOAST_MARGIN;
  const height = bottom - (navigation.entriesBottom + TOAST_MARGIN);
  const area = height >= TOAST_ROOM ? atEndOf(navigation.box, bottom, 0, layout) : null;
  return area && { ...area, maxHeight: Math.floor(height), overDialog: true };
}

/** Along the top edge of the window, centred over the dialog. */
function overTopEdge(dialog: DialogLayout): ToastArea {
  const width = Math.min(TOAST_WIDTH, Math.max(MIN_TOAST_WIDTH, dialog.box.right - dialog.box.left - 2 * TOAST_MARGIN));
  const centre = (dialog.box.left + dialog.box.right) / 2;
  return { edge: "top", inset: TOAST_MARGIN / 2, left: Math.round(centre - width / 2), width, overDialog: true };
}

export function toastArea(layout: FrameLayout): ToastArea {
  const bottom = layout.bottomControlsTop - TOAST_MARGIN;
  const usual = atEndOf(layout.column, bottom, TOAST_MARGIN, layout) ?? {
    edge: "bottom",
    inset: layout.viewport.height - bottom,
    left: layout.column.left,
    width: layout.column.right - layout.column.left,
  };
  const room = roomOf(usual, layout);
  const dialog = [...layout.dialogs].reverse().find((candidate) => overlaps(candidate.box, room));
  if (dialog === undefined) return usual;
  return besideDialog(dialog, bottom, layout) ?? inNavigation(dialog, layout) ?? overTopEdge(dialog);
}
