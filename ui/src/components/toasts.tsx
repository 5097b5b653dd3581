// Notifications: the toast area along the top of the window and the call that raises a toast.
import { Toaster as SonnerToaster, toast } from "sonner";
import { textDirection, useLocale } from "../i18n";
import "./toasts.css";

export type ToastKind = "success" | "error" | "warning" | "info" | "loading";
export type ToastPosition = "bottom-right" | "bottom-center" | "top-right" | "top-center" | "bottom-left" | "top-left";

export interface ToastRequest {
  kind: ToastKind;
  title: string;
  description?: string;
  /** The side: the end (default) or the centre. Toasts always show along the top (`toastPlacement`). */
  position?: ToastPosition;
  /** Milliseconds; Infinity keeps the toast until it is dismissed. */
  duration?: number;
  /** A toast raised again with the same id is updated in place. */
  id?: string | number;
  /** One button on the toast (for instance "Find Here" after a save). */
  action?: { label: string; onClick: () => void };
}

type TopPosition = Extract<ToastPosition, `top-${string}`>;

/**
 * Where a toast shows: along the top of the window, on the side asked for. The work a toast must
 * not cover sits in the lower part of every screen (the question box above the media player, the
 * rows of the settings dialog, the record panel), while the top band of the main window (the
 * header strip) holds nothing but the running recording, which toasts move below.
 */
export function toastPlacement(position: ToastPosition = "top-right"): TopPosition {
  return position.startsWith("bottom-") ? (position.replace("bottom-", "top-") as TopPosition) : (position as TopPosition);
}

/** Raises (or, with a known id, updates) a toast; answers its id. Texts are shown as text. */
export function showToast({ kind, title, description, position, duration, id, action }: ToastRequest): string | number {
  const options = {
    ...(description !== undefined ? { description } : {}),
    ...(position ? { position: toastPlacement(position) } : {}),
    ...(duration !== undefined ? { duration } : {}),
    ...(id !== undefined ? { id } : {}),
    ...(action ? { action: { label: action.label, onClick: () => action.onClick() } } : {}),
  };
  return toast[kind](title, options);
}

export function dismissToast(id?: string | number): void {
  toast.dismiss(id);
}

/** The toast area: toasts stack along the top at the end, in the direction of the display language. */
export function Toaster() {
  const locale = useLocale();
  return (
    <SonnerToaster
      position={toastPlacement()}
      // Within the header strip's band (56 px) while a toast has one line.
      offset={{ top: 8, right: 16, bottom: 16, left: 16 }}
      dir={textDirection(locale)}
      toastOptions={{
        classNames: {
          toast: "toast",
          title: "toast-title",
          description: "toast-description",
          actionButton: "toast-action",
          cancelButton: "toast-cancel",
        },
      }}
    />
  );
}
