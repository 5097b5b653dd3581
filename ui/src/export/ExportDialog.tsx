// The export dialog: format, options, live preview, Copy and Save.
import type { Segment, SpeakerNames } from "./types";

/** What the dialog exports: one job's transcript and summary. */
export interface ExportSource {
  segments: readonly Segment[];
  summary: string | null;
  name: string;
  /** The job's media path (or the project's copy of it). */
  path: string;
  speakerNames: SpeakerNames;
}

export interface ExportDialogProps {
  open: boolean;
  onOpenChange(open: boolean): void;
  source: ExportSource;
  /** The writing direction for this export; starts as the transcript's. */
  direction: "ltr" | "rtl";
  onDirectionChange(direction: "ltr" | "rtl"): void;
  /** Called after a successful save (the page then closes the dialog). */
  onSaved(): void;
}

export function ExportDialog(_props: ExportDialogProps) {
  return null;
}
