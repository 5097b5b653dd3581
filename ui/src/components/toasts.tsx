// Notifications: the toast area, the call that raises a toast, and where the area stands.
import { useSyncExternalStore } from "react";
import { Toaster as SonnerToaster, toast, type ToasterProps } from "sonner";
import { textDirection, useLocale, useT } from "../i18n";
import "./toasts.css";

export type ToastKind = "success" | "error" | "warning" | "info" | "loading";

export interface ToastRequest {
  kind: ToastKind;
  title: string;
  description?: string;
  /** Milliseconds; Infinity keeps the toast until it is dismissed. */
  duration?: number;
  /** A toast raised again with the same id is updated in place. */
  id?: string | number;
  /** One button on the toast (for instance "Find Here" after a save). */
  action?: { label: string; onClick: () => void };
}

/**
 * Raises (or, with a known id, updates) a toast; answers its id. Texts are shown as text. A toast
 * that stays until dismissed has a button that dismisses it.
 */
export function showToast({ kind, title, description, duration, id, action }: ToastRequest): string | number {
  const lasting = duration === Infinity;
  const options = {
    ...(description !== undefined ? { description } : {}),
    ...(duration !== undefined ? { duration } : {}),
    ...(lasting ? { closeButton: true, className: LASTING_TOAST } : {}),
    ...(id !== undefined ? { id } : {}),
    ...(action ? { action: { label: action.label, onClick: () => action.onClick() } } : {}),
  };
  return toast[kind](title, options);
}

export function dismissToast(id?: string | number): void {
  toast.dismiss(id);
}

/** The class of a toast that stays until dismissed (toasts.css). */
const LASTING_TOAST = "toast-lasting";

/**
 * Where the toasts stand, in pixels of the window: a column `width` wide whose left edge is at
 * `left`, and which grows up from `inset` above the window's bottom edge, or down from `inset`
 * below its top edge. In a place only `maxHeight` high, one toast shows at a time and a longer
 * one scrolls. An area `overDialog` lies on an open dialog: a toast passes there, but one that
 * stays would keep part of the dialog covered, so such toasts wait hidden until the area moves.
 */
export interface ToastArea {
  edge: "bottom" | "top";
  inset: number;
  left: number;
  width: number;
  maxHeight?: number;
  overDialog?: boolean;
}

let currentArea: ToastArea | null = null;
const areaListeners = new Set<() => void>();

/** Moves the toast area (null: the bottom corner at the end of the window). */
export function placeToasts(area: ToastArea | null): void {
  if (sameArea(area, currentArea)) return;
  currentArea = area;
  for (const listener of areaListeners) listener();
}

function sameArea(a: ToastArea | null, b: ToastArea | null): boolean {
  if (a === null || b === null) return a === b;
  return a.edge === b.edge && a.inset === b.inset && a.left === b.left && a.width === b.width && a.maxHeight === b.maxHeight && a.overDialog === b.overDialog;
}

function subscribeToArea(listener: () => void): () => void {
  areaListeners.add(listener);
  return () => areaListeners.delete(listener);
}

const readArea = () => currentArea;

/** The margin between the toasts and the window's edges where no area was placed. */
const EDGE_MARGIN = 16;

/** How many toasts of a stack show at once where there is room (sonner's own number). */
const VISIBLE_TOASTS = 3;

/** Sonner's placement of the toasts for an area. */
function sonnerPlacement(area: ToastArea | null, direction: "ltr" | "rtl"): Pick<ToasterProps, "position" | "offset" | "style" | "visibleToasts" | "className"> {
  if (area === null) return { position: direction === "rtl" ? "bottom-left" : "bottom-right", offset: EDGE_MARGIN, visibleToasts: VISIBLE_TOASTS };
  const offset = { left: area.left, [area.edge]: area.inset };
  // Sonner's width, and the height a confined toast may take (toasts.css).
  const style: Record<string, string> = { "--width": `${area.width}px` };
  if (area.maxHeight !== undefined) Object.assign(style, { "--toast-max-height": `${area.maxHeight}px`, "--toast-overflow": "auto" });
  return {
    position: area.edge === "top" ? "top-left" : "bottom-left",
    offset,
    style,
    visibleToasts: area.maxHeight === undefined ? VISIBLE_TOASTS : 1,
    ...(area.overDialog ? { className: "toasts-over-dialog" } : {}),
  };
}

/** The toast area: one stack of toasts, where `placeToasts` put it, in the direction of the display language. */
export function Toaster() {
  const t = useT();
  const locale = useLocale();
  const direction = textDirection(locale);
  const area = useSyncExternalStore(subscribeToArea, readArea, readArea);
  const placement = sonnerPlacement(area, direction);
  return (
    <SonnerToaster
      {...placement}
      mobileOffset={placement.offset}
      dir={direction}
      toastOptions={{
        closeButtonAriaLabel: t("dismissNotification"),
        classNames: {
          toast: "toast",
          title: "toast-title",
          description: "toast-description",
          actionButton: "toast-action",
          cancelButton: "toast-cancel",
          closeButton: "toast-close",
        },
      }}
    />
  );
}
