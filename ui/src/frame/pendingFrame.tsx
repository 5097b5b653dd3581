// Stand-ins until the frame's own main frame, progress toast and toast area are merged here;
// the frame's modules replace this file.
import type { ReactNode } from "react";
import { Toaster as SonnerToaster } from "sonner";

export function MainFrame() {
  return <main />;
}

export function ProgressToastProvider({ children }: { children: ReactNode }) {
  return <>{children}</>;
}

export function Toaster() {
  return <SonnerToaster position="bottom-right" />;
}

export function ThemeSync() {
  return null;
}

export function TraySync() {
  return null;
}
