// The transcript column of the selected job: title, status cards and the list of lines.
import type { ReactNode } from "react";
import type { TranscriptionJob } from "../queue/queueState";

export type TextSize = "sm" | "md" | "lg";

export interface TranscriptViewProps {
  job: TranscriptionJob;
  query: string;
  textSize: TextSize;
  showTimestamps: boolean;
  showSpeakers: boolean;
  /** Shown above the lines, inside the scrolling column (e.g. the participants banner). */
  header?: ReactNode;
}

export function TranscriptView({ job }: TranscriptViewProps) {
  return <div className="transcript-view" data-job={job.id} />;
}
