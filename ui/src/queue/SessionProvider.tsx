// The transcription queue and the home panels (`useSession`). Until the queue is built, the
// provider passes its children through.
import type { ReactNode } from "react";

export function SessionProvider({ children }: { children: ReactNode }) {
  return <>{children}</>;
}
