// The word-processor (.docx) export. The docx writer is loaded only when a document is built,
// so it stays out of the page's start-up code.
import type { ExportContent, TextDirection } from "../settings/settingsKeys";
import { summaryParagraphs } from "./documentText";
import { formatTimestamp, speakerDisplayName } from "./labels";
import { includesSummary, includesTranscript } from "./renderOptions";
import { hasSpeaker, type Segment, type SpeakerNames } from "./types";

export interface DocxOptions {
  content?: ExportContent;
  showTimestamps?: boolean;
  showSpeakers?: boolean;
  summary?: string;
  speakerNames?: SpeakerNames;
  transcriptLabel?: string;
  summaryLabel?: string;
}

export const DOCX_DESCRIPTION = "Transcript exported from Lexora AI";

const INK = "1A1C1F";
const MUTED = "6E6E6E";
const TITLE_COLOR = "1D4ED8";
// Sizes in half-points, spacing in twentieths of a point, line spacing in 240ths of a line.
const BODY_SIZE = 22;
const LINE_SPACING = 276;

/**
 * The line above a segment in the document: its time range without milliseconds and its speaker,
 * joined by three spaces; empty when neither is shown.
 */
export function docxSegmentMetadata(
  segment: Segment,
  options: { showTimestamps: boolean; showSpeakers: boolean; speakerLabel: string; speakerNames?: SpeakerNames },
): string {
  const parts: string[] = [];
  if (options.showTimestamps) {
    parts.push(`${formatTimestamp(segment.start, false, ".", false)} --> ${formatTimestamp(segment.stop, false, ".", false)}`);
  }
  if (options.showSpeakers && hasSpeaker(segment)) {
    parts.push(speakerDisplayName(segment.speaker, options.speakerLabel, options.speakerNames));
  }
  return parts.join("   ");
}

/** The lines of a paragraph's text, split at each line break (one run per line in the document). */
const textLines = (text: string): string[] => text.split(/\r\n|\r|\n/);

/** The transcript as a .docx document's bytes. Segments with empty text get no paragraphs. */
export async function buildTranscriptDocx(
  title: string,
  segments: readonly Segment[],
  direction: TextDirection,
  speakerLabel: string,
  options: DocxOptions = {},
): Promise<Uint8Array> {
  const {
    content = "transcript",
    showTimestamps = true,
    showSpeakers = true,
    summary = "",
    speakerNames,
    transcriptLabel = "Transcript",
    summaryLabel = "Summary",
  } = options;
  // Metadata first: a negative time fails the export before the writer is even loaded.
  const blocks = includesTranscript({ content })
    ? segments
        .filter((segment) => segment.text.trim() !== "")
        .map((segment) => ({
          metadata: docxSegmentMetadata(segment, { showTimestamps, showSpeakers, speakerLabel, speakerNames }),
          text: segment.text.trim(),
        }))
    : null;
  const summaryPieces = includesSummary({ content }) ? summaryParagraphs(summary) : [];

  const { AlignmentType, Document, HeadingLevel, Packer, Paragraph, TextRun } = await import("docx");
  const rtl = direction === "rtl";
  const alignment = rtl ? AlignmentType.RIGHT : AlignmentType.LEFT;
  // Right-to-left paragraphs are bidirectional with right-to-left runs. A line break inside the
  // text (Shift+Enter in the editor) becomes a break element: the writer keeps a "\n" inside a run
  // as plain text, which word processors show as a space.
  const textParagraph = (text: string, run: { bold?: boolean; size: number }, spacing: { before?: number; after: number }, heading?: boolean) =>
    new Paragraph({
      ...(heading ? { heading: HeadingLevel.HEADING_1 } : {}),
      alignment,
      bidirectional: rtl,
      spacing: heading ? spacing : { ...spacing, line: LINE_SPACING },
      children: textLines(text).map(
        (line, i) => new TextRun({ text: line, color: INK, rightToLeft: rtl, ...(i > 0 ? { break: 1 } : {}), ...run }),
      ),
    });
  const heading = (label: string) => textParagraph(label, { bold: true, size: 26 }, { before: 360, after: 120 }, true);
  const body = (text: string) => textParagraph(text, { size: BODY_SIZE }, { after: 200 });

  const children = [
    new Paragraph({
      alignment: AlignmentType.CENTER,
      bidirectional: rtl,
      spacing: { after: 360 },
      children: [new TextRun({ text: title, bold: true, size: 44, color: TITLE_COLOR, rightToLeft: rtl })],
    }),
  ];
  const both = content === "both";
  if (blocks) {
    if (both) children.push(heading(transcriptLabel));
    for (const block of blocks) {
      if (block.metadata) {
        // Times and names read left to right in every export; kept on the page of their text.
        children.push(
          new Paragraph({
            alignment,
            keepNext: true,
            spacing: { before: 200, after: 40 },
            children: [new TextRun({ text: block.metadata, bold: true, size: 18, color: MUTED })],
          }),
        );
      }
      children.push(body(block.text));
    }
  }
  if (summaryPieces.length > 0) {
    if (both) children.push(heading(summaryLabel));
    for (const piece of summaryPieces) children.push(body(piece));
  }

  const document = new Document({
    title,
    description: DOCX_DESCRIPTION,
    styles: {
      default: {
        document: {
          run: { font: "Arial", size: BODY_SIZE, color: INK },
          paragraph: { spacing: { line: LINE_SPACING } },
        },
      },
    },
    sections: [{ children }],
  });
  return Packer.pack(document, "uint8array");
}
