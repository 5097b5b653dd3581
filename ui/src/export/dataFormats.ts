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
  const document: Record<string, unknown> = { direction: options.direction };
  if (options.title) document.title = options.title;
  if (includesTranscript(options)) {
    document.transcript = segments.map((segment) => {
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
  if (includesSummary(options)) document.summary = summary;
  return JSON.stringify(document, null, 2);
}

/** A CSV cell: always quoted, quotes inside doubled. */
const csvCell = (value: string) => `"${value.replaceAll('"', '""')}"`;

export function renderCsv(segments: readonly Segment[], summary: string, options: ExportRenderOptions): string {
  const header = ["content"];
  if (options.showTimestamps) header.push("start", "end");
  if (options.showSpeakers) header.push("speaker");
  header.push("text");

  const row = (content: string, times: () => [string, string], speaker: () => string, text: string) => {
    const cells = [content];
    if (options.showTimestamps) cells.push(...times());
    if (options.showSpeakers) cells.push(speaker());
    cells.push(text);
    return cells.map(csvCell).join(",");
  };

  const lines = [header.join(",")];
  if (includesTranscript(options)) {
    for (const segment of segments) {
      const times = (): [string, string] => [
        formatTimestamp(segment.start, true, "."),
        formatTimestamp(segment.stop, true, "."),
      ];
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
