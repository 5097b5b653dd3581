// The cards that stand above a job's lines while it waits or runs, and after it failed.
import type { TranscriptionJob } from "./queueState";

/** A running or queued job: its stage, progress and time left. */
export function ProcessingCard({ job }: { job: TranscriptionJob }) {
  return <div className="processing-card" data-job={job.id} />;
}

/** A failed job: the error kind's plain-language texts and the copyable technical detail. */
export function TranscriptionErrorCard({ job }: { job: TranscriptionJob }) {
  return <div className="transcription-error-card" data-job={job.id} />;
}
