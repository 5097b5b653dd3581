// Plain text and Markdown exports: one block per segment (its metadata line, then its text),
// blocks separated by an empty line.
import { includesSummary, includesTranscript, type ExportRenderOptions } from "./renderOptions";
import { segmentMetadata } from "./labels";
import type { Segment } from "./types";

// The section headings of these two formats are fixed English words, whatever the locale.
const TRANSCRIPT_HEADING = "Transcript";
const SUMMARY_HEADING = "Summary";

type Block = (segment: Segment, metadata: string) => string;

function renderSections(
  segments: readonly Segment[],
  summary: string,
  options: ExportRenderOptions,
  block: Block,
  heading: (word: string) => string,
): string {
  const transcript = includesTranscript(options)
    ? segments.map((segment) => block(segment, segmentMetadata(segment, options))).join("\n\n")
    : null;
  const summaryPart = includesSummary(options) ? summary : null;
  if (transcript !== null && summaryPart !== null) {
    return [heading(TRANSCRIPT_HEADING), transcript, heading(SUMMARY_HEADING), summaryPart].join("\n\n");
  }
  return transcript ?? summaryPart ?? "";
}

export function renderPlainText(segments: readonly Segment[], summary: string, options: ExportRenderOptions): string {
  return renderSections(
    segments,
    summary,
    options,
    (segment, metadata) => (metadata ? `${metadata}\n` : "") + segment.text.trim(),
    (word) => word,
  );
}

export function renderMarkdown(segments: readonly Segment[], summary: string, options: ExportRenderOptions): string {
  const body = renderSections(
    segments,
    summary,
    options,
    (segment, metadata) => (metadata ? `**${metadata}**\n\n` : "") + segment.text.trim(),
    (word) => `## ${word}`,
  );
  return options.title ? `# ${options.title}\n\n${body}` : body;
}
