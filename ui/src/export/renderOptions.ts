// The options one export is rendered with, and which parts of the transcript they include.
import type { ExportContent, TextDirection, Theme } from "../settings/settingsKeys";
import type { SpeakerNames } from "./types";

/**
 * The stored export options completed at export time with what belongs to the transcript and the
 * moment: its title, the writing direction, the localised word for a speaker and the speaker names.
 */
export interface ExportRenderOptions {
  content: ExportContent;
  showTimestamps: boolean;
  showSpeakers: boolean;
  theme: Theme;
  title: string;
  direction: TextDirection;
  /** The localised word for a speaker ("Speaker"). */
  speakerLabel: string;
  speakerNames: SpeakerNames;
}

export function includesTranscript(options: Pick<ExportRenderOptions, "content">): boolean {
  return options.content !== "summary";
}

export function includesSummary(options: Pick<ExportRenderOptions, "content">): boolean {
  return options.content !== "transcript";
}
