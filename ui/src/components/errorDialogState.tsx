// The shared state of the error dialog: any part below the root opens it with an error's text.
import { createContext, useContext, useMemo, useState, type ReactNode } from "react";

export interface ErrorDialogState {
  open: boolean;
  log: string;
}

export interface ErrorDialogValue extends ErrorDialogState {
  /** Replaces the whole state: `{open: true, log: text}` shows an error. */
  setErrorDialog(state: ErrorDialogState): void;
}

export const CLOSED_ERROR_DIALOG: ErrorDialogState = { open: false, log: "" };

const ErrorDialogContext = createContext<ErrorDialogValue | null>(null);

export function ErrorDialogProvider({ children }: { children: ReactNode }) {
  const [state, setErrorDialog] = useState<ErrorDialogState>(CLOSED_ERROR_DIALOG);
  const value = useMemo(() => ({ ...state, setErrorDialog }), [state]);
  return <ErrorDialogContext.Provider value={value}>{children}</ErrorDialogContext.Provider>;
}

export function useErrorDialog(): ErrorDialogValue {
  const value = useContext(ErrorDialogContext);
  if (!value) throw new Error("useErrorDialog is used outside ErrorDialogProvider");
  return value;
}
