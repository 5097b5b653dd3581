// Consent before audio leaves the machine. Until it is built, the provider passes its children through.
import type { ReactNode } from "react";

export function CloudConsentProvider({ children }: { children: ReactNode }) {
  return <>{children}</>;
}
