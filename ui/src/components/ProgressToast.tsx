// The one persistent progress notification (for example while a tool downloads): a loading toast
// that stays until closed and is updated in place.
import { createContext, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { useT } from "../i18n";
import { progressToastDescription, progressToastTitle } from "./progressToastText";
import { dismissToast, showToast } from "./toasts";

export interface ProgressToastValue {
  message: string;
  open: boolean;
  progress: number | null;
  setOpen(open: boolean): void;
  setMessage(message: string): void;
  setProgress(progress: number | null): void;
}

const PROGRESS_TOAST_ID = "progress-toast";
const ProgressToastContext = createContext<ProgressToastValue | null>(null);

export function ProgressToastProvider({ children }: { children: ReactNode }) {
  const [message, setMessage] = useState("");
  const [open, setOpen] = useState(false);
  const [progress, setProgress] = useState<number | null>(null);
  const t = useT();

  useEffect(() => {
    if (!open) {
      dismissToast(PROGRESS_TOAST_ID);
      return;
    }
    showToast({
      kind: "loading",
      id: PROGRESS_TOAST_ID,
      title: progressToastTitle(message, t("loading")),
      description: progressToastDescription(progress),
      duration: Infinity,
    });
  }, [open, message, progress, t]);

  const value = useMemo(
    () => ({ message, open, progress, setOpen, setMessage, setProgress }),
    [message, open, progress],
  );
  return <ProgressToastContext.Provider value={value}>{children}</ProgressToastContext.Provider>;
}

export function useProgressToast(): ProgressToastValue {
  const value = useContext(ProgressToastContext);
  if (!value) throw new Error("useProgressToast is used outside ProgressToastProvider");
  return value;
}
