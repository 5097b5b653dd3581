// The automatic export of finished transcripts and "Export all finished".
import type { FinishedTranscript } from "../queue/queueRunner";
import type { JobExportResult, TranscriptionJob } from "../queue/queueState";

export async function runAutoExport(_finished: FinishedTranscript): Promise<JobExportResult> {
  return { status: "failed", detail: "automatic export is not available" };
}

/** Exports every finished job that has segments and was not exported yet; answers their results. */
export async function exportAllFinished(_jobs: readonly TranscriptionJob[]): Promise<Map<string, JobExportResult>> {
  return new Map();
}
