// Which finished transcriptions are summarised automatically. Only a job seen to finish in this
// run of the application qualifies (a transcript opened from disk never does), and each job id at
// most once, so switching the feature on later does not summarise what finished meanwhile.

export type JobStatus = "queued" | "running" | "done" | "error" | "cancelled";

/** The members of a queue job that the decision reads. */
export interface AutoSummaryJob {
  id: string;
  status: JobStatus;
  hydrated?: boolean;
  summary?: string;
  segments: readonly unknown[];
}

export interface AutoSummaryState {
  /** Each listed job's status when the list was last seen. */
  lastStatus: ReadonlyMap<string, JobStatus>;
  /** Ids summarised automatically in this run of the application. */
  summarised: ReadonlySet<string>;
}

export const initialAutoSummaryState: AutoSummaryState = { lastStatus: new Map(), summarised: new Set() };

/** Jobs that have just finished, since the last look, with something to summarise and no summary yet. */
export function finishedCandidates(lastStatus: ReadonlyMap<string, JobStatus>, jobs: readonly AutoSummaryJob[]): string[] {
  return jobs
    .filter((job) => {
      const before = lastStatus.get(job.id);
      return (
        before !== undefined &&
        before !== "done" &&
        job.status === "done" &&
        !job.hydrated &&
        !job.summary &&
        job.segments.length > 0
      );
    })
    .map((job) => job.id);
}

/**
 * The decision for a new job list: the ids to summarise now (already marked in the returned
 * state) and the state for the next list. Jobs no longer listed are forgotten; the marks stay.
 */
export function decideAutoSummaries(
  state: AutoSummaryState,
  jobs: readonly AutoSummaryJob[],
  settings: { enabled: boolean; autoOnFinish: boolean },
): { summarise: string[]; state: AutoSummaryState } {
  const lastStatus = new Map(jobs.map((job) => [job.id, job.status] as const));
  if (!settings.enabled || !settings.autoOnFinish) return { summarise: [], state: { lastStatus, summarised: state.summarised } };
  const summarise = finishedCandidates(state.lastStatus, jobs).filter((id) => !state.summarised.has(id));
  const summarised = summarise.length > 0 ? new Set([...state.summarised, ...summarise]) : state.summarised;
  return { summarise, state: { lastStatus, summarised } };
}
