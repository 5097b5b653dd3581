// SubRip and WebVTT subtitles: one cue per segment, times always present, the summary as a note.
import { formatTimestamp, speakerDisplayName } from "./labels";
import { includesSummary, includesTranscript, type ExportRenderOptions } from "./renderOptions";
import { hasSpeaker, type Segment } from "./types";

/**
 * Text made safe to stand inside a cue or note: an empty line would end the cue (the rest would
 * be read as a new block) and "-->" would be read as a timing line. Empty lines are dropped and
 * "-->" becomes "->", again until none is left ("--->" would otherwise turn into "-->").
 */
export function subtitleSafeText(text: string): string {
  let safe = text
    .split(/\r?\n/)
    .filter((line) => line.trim() !== "")
    .join("\n");
  while (safe.includes("-->")) safe = safe.replaceAll("-->", "->");
  return safe;
}

/** WebVTT reads "&" and "<" in cue text as the start of an escape or a tag (a note is not parsed). */
function escapeVttText(text: string): string {
  return text.replaceAll("&", "&amp;").replaceAll("<", "&lt;");
}

function cueText(segment: Segment, options: ExportRenderOptions): string {
  const text = segment.text.trim();
  const speaker =
    options.showSpeakers && hasSpeaker(segment)
      ? `[${speakerDisplayName(segment.speaker, options.speakerLabel, options.speakerNames)}] `
      : "";
  return subtitleSafeText(speaker + text);
}

const noteBlock = (summary: string) => `NOTE Summary\n${subtitleSafeText(summary)}`;

/** The transcript cues and the summary note that the options include, in that order. */
function blocks(
  segments: readonly Segment[],
  summary: string,
  options: ExportRenderOptions,
  cue: (segment: Segment, index: number) => string,
  note: (summary: string) => string,
): string[] {
  const parts: string[] = [];
  if (includesTranscript(options) && segments.length > 0) parts.push(segments.map(cue).join("\n\n"));
  if (includesSummary(options)) parts.push(note(summary));
  return parts;
}

export function renderSrt(segments: readonly Segment[], summary: string, options: ExportRenderOptions): string {
  const time = (t: number) => formatTimestamp(t, true, ",");
  return blocks(
    segments,
    summary,
    options,
    (segment, index) => `${index + 1}\n${time(segment.start)} --> ${time(segment.stop)}\n${cueText(segment, options)}`,
    noteBlock,
  ).join("\n\n");
}

export function renderVtt(segments: readonly Segment[], summary: string, options: ExportRenderOptions): string {
  const time = (t: number) => formatTimestamp(t, false, ".");
  const parts = blocks(
    segments,
    summary,
    options,
    (segment) => `${time(segment.start)} --> ${time(segment.stop)}\n${escapeVttText(cueText(segment, options))}`,
    noteBlock,
  );
  return `WEBVTT\n\n${parts.join("\n\n")}`;
}
