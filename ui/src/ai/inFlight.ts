// Which language-model operations are running, so that the same work is never started twice for
// one transcript. Each kind has its own key per project, so a summary, an analysis, a question and
// a participant identification of one project may run together, but never two of the same kind.

export const summaryKey = (projectKey: string) => projectKey;
export const analysisKey = (projectKey: string) => `analysis:${projectKey}`;
export const askKey = (projectKey: string) => `ask:${projectKey}`;
export const identifyKey = (projectKey: string) => `identify:${projectKey}`;

export interface InFlightRegistry {
  /** Marks the key as running; false (and nothing marked) when it already runs. */
  tryStart(key: string): boolean;
  finish(key: string): void;
  isRunning(key: string): boolean;
}

export function createInFlightRegistry(): InFlightRegistry {
  const running = new Set<string>();
  return {
    tryStart(key) {
      if (running.has(key)) return false;
      running.add(key);
      return true;
    },
    finish(key) {
      running.delete(key);
    },
    isRunning(key) {
      return running.has(key);
    },
  };
}

/**
 * Runs `work` under `key` unless that key already runs, and releases the key however the work
 * ends. Resolves to `busy` without calling `work` when the key was taken.
 */
export async function runOnce<T>(registry: InFlightRegistry, key: string, busy: T, work: () => Promise<T>): Promise<T> {
  if (!registry.tryStart(key)) return busy;
  try {
    return await work();
  } finally {
    registry.finish(key);
  }
}
