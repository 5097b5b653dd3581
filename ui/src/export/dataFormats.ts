// The data exports: JSON (times in seconds) and CSV (one quoted row per segment).
import { formatTimestamp, givenSpeakerName } from "./labels";
import { includesSummary, includesTranscript, type ExportRenderOptions } from "./renderOptions";
import { hasSpeaker, type Segment } from "./types";

interface JsonSegment {
  text: string;
  start?: number;
  stop?: number;
  speaker?: number;
  speakerName?: string;
}

export function renderJson(segments: readonly Segment[], summary: string, options: ExportRenderOptions): string {
  const exported: Record<string, unknown> = { direction: options.direction };
  if (options.title) exported.title = options.title;
  if (includesTranscript(options)) {
    exported.transcript = segments.map((segment) => {
      const entry: JsonSegment = { text: segment.text.trim() };
      if (options.showTimestamps) {
        entry.start = segment.start / 100;
        entry.stop = segment.stop / 100;
      }
      if (options.showSpeakers && hasSpeaker(segment)) {
        entry.speaker = segment.speaker + 1;
        const name = givenSpeakerName(segment.speaker, options.speakerNames);
        if (name !== undefined) entry.speakerName = name;
      }
      return entry;
    });
  }
  if (includesSummary(options)) exported.summary = summary;
  return JSON.stringify(exported, null, 2);
}

/** A CSV cell: always quoted, quotes inside doubled. */
const csvCell = (value: string) => `"${value.replaceAll('"', '""')}"`;

export function renderCsv(segments: readonly Segment[], summary: string, options: ExportRenderOptions): string {
  const { showTimestamps, showSpeakers } = options;
  const header = ["content", ...(showTimestamps ? ["start", "end"] : []), ...(showSpeakers ? ["speaker"] : []), "text"];
  const row = (content: string, times: () => string[], speaker: () => string, text: string) =>
    [content, ...(showTimestamps ? times() : []), ...(showSpeakers ? [speaker()] : []), text].map(csvCell).join(",");

  const lines = [header.join(",")];
  if (includesTranscript(options)) {
    for (const segment of segments) {
      const times = () => [formatTimestamp(segment.start, true, "."), formatTimestamp(segment.stop, true, ".")];
      const speaker = () =>
        hasSpeaker(segment)
          ? (givenSpeakerName(segment.speaker, options.speakerNames) ?? String(segment.speaker + 1))
          : "";
      lines.push(row("transcript", times, speaker, segment.text.trim()));
    }
  }
  if (includesSummary(options)) lines.push(row("summary", () => ["", ""], () => "", summary));
  return lines.join("\n");
}
