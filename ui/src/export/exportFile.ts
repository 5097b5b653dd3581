// One export file's content in any format: text for the seven text formats, bytes for the
// word-processor and PDF documents (their writers load on first use).
import { buildTranscriptDocx } from "./docxDocument";
import { renderExport, type ExportFormat } from "./formats";
import type { ExportRenderOptions } from "./renderOptions";
import type { Segment } from "./types";

export type ExportFileContent =
  | { kind: "text"; text: string }
  /** `undrawable`: characters a PDF had to leave out, because no font at hand draws them. */
  | { kind: "bytes"; bytes: Uint8Array; undrawable?: string[] };

/** The localised headings of the two parts ("Transcript", "Summary"). */
export interface SectionLabels {
  transcript: string;
  summary: string;
}

/** Rejects when a time is negative or a document writer fails to load or render. */
export async function renderExportFile(
  format: ExportFormat,
  segments: readonly Segment[],
  summary: string,
  options: ExportRenderOptions,
  labels: SectionLabels,
): Promise<ExportFileContent> {
  if (format === "pdf") {
    const { renderTranscriptPdf } = await import("./pdfExport");
    const { bytes, undrawable } = await renderTranscriptPdf(segments, summary, options, labels);
    return { kind: "bytes", bytes, undrawable };
  }
  if (format === "docx") {
    const bytes = await buildTranscriptDocx(options.title, segments, options.direction, options.speakerLabel, {
      content: options.content,
      showTimestamps: options.showTimestamps,
      showSpeakers: options.showSpeakers,
      summary,
      speakerNames: options.speakerNames,
      transcriptLabel: labels.transcript,
      summaryLabel: labels.summary,
    });
    return { kind: "bytes", bytes };
  }
  return { kind: "text", text: renderExport(format, segments, summary, options) ?? "" };
}
