// The language-model parts of the transcript page: the AI menu, the summary and analysis tabs and
// the participant suggestions.
import type { TextSize } from "../transcript/TranscriptView";
import type { TranscriptionJob } from "../queue/queueState";

export type TranscriptTab = "transcript" | "summary" | "analysis";

export function AiMenu(_props: { job: TranscriptionJob; tab: TranscriptTab; onTabChange(tab: TranscriptTab): void }) {
  return null;
}

export function SummaryTab(_props: { job: TranscriptionJob; textSize: TextSize }) {
  return null;
}

export function AnalysisTab(_props: { job: TranscriptionJob; textSize: TextSize }) {
  return null;
}

export function ParticipantsBanner(_props: { job: TranscriptionJob }) {
  return null;
}

/** Calls `listener` when a summary or an analysis of a job starts, so the page can show its tab. */
export function useShowTabRequests(_listener: (jobId: string, tab: "summary" | "analysis") => void): void {}
