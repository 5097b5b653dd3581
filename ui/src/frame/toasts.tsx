// Notifications: the toast area at the bottom end of the window and the call that raises a toast.
import { Toaster as SonnerToaster, toast } from "sonner";
import { textDirection, useLocale } from "../i18n";
import "./toasts.css";

export type ToastKind = "success" | "error" | "warning" | "info" | "loading";
export type ToastPosition = "bottom-right" | "bottom-center" | "top-right" | "top-center" | "bottom-left" | "top-left";

export interface ToastRequest {
  kind: ToastKind;
  title: string;
  description?: string;
  /** Default bottom right; the recording's messages use bottom centre. */
  position?: ToastPosition;
  /** Milliseconds; Infinity keeps the toast until it is dismissed. */
  duration?: number;
  /** A toast raised again with the same id is updated in place. */
  id?: string | number;
  /** One button on the toast (for instance "Find Here" after a save). */
  action?: { label: string; onClick: () => void };
}

/** Raises (or, with a known id, updates) a toast; answers its id. Texts are shown as text. */
export function showToast({ kind, title, description, position, duration, id, action }: ToastRequest): string | number {
  const options = {
    ...(description !== undefined ? { description } : {}),
    ...(position ? { position } : {}),
    ...(duration !== undefined ? { duration } : {}),
    ...(id !== undefined ? { id } : {}),
    ...(action ? { action: { label: action.label, onClick: () => action.onClick() } } : {}),
  };
  return toast[kind](title, options);
}

export function dismissToast(id?: string | number): void {
  toast.dismiss(id);
}

/** The toast area: toasts stack at the bottom end, in the direction of the display language. */
export function Toaster() {
  const locale = useLocale();
  return (
    <SonnerToaster
      position="bottom-right"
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
