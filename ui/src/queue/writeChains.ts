// One chain of project writes per job: each write starts once the previous one of the same job has
// settled (whatever its outcome), in the order asked for, so a later write is never overtaken by an
// earlier one. A chain is forgotten when its last write ends.
export interface WriteChains {
  /** Runs `write` after the job's earlier writes; its own outcome is returned unchanged. */
  enqueue<T>(jobId: string, write: () => Promise<T>): Promise<T>;
  /** Jobs with writes still pending. */
  pendingJobs(): string[];
}

export function createWriteChains(): WriteChains {
  const tails = new Map<string, Promise<unknown>>();
  return {
    enqueue<T>(jobId: string, write: () => Promise<T>): Promise<T> {
      const previous = tails.get(jobId) ?? Promise.resolve();
      const run = previous.then(write, write);
      // Forgets the chain as the write settles, unless a later write has joined it meanwhile.
      const forget = () => {
        if (tails.get(jobId) === tail) tails.delete(jobId);
      };
      const tail: Promise<void> = run.then(forget, forget);
      tails.set(jobId, tail);
      return run;
    },
    pendingJobs: () => [...tails.keys()],
  };
}
