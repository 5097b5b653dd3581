// The export dialog's rules as plain functions: its format buttons, which options it stores,
// the options a preview and a save render with, the rows the preview is drawn as, and what the
// save dialog proposes.
import type { MessageKey } from "../i18n";
import type { ExportContent, ExportOptions, TextDirection } from "../settings/settingsKeys";
import { summaryParagraphs } from "./documentText";
import { exportFileName } from "./fileName";
import { formatExtension, isExportFormat, renderExport, type ExportFormat } from "./formats";
import { segmentMetadata } from "./labels";
import { includesSummary, includesTranscript, type ExportRenderOptions } from "./renderOptions";
import type { Segment, SpeakerNames } from "./types";

export interface FormatButton {
  id: ExportFormat;
  badge: string;
  label: MessageKey;
  description: MessageKey;
}

/** The dialog's format buttons, in their order. */
export const formatButtons: readonly FormatButton[] = [
  { id: "normal", badge: "TXT", label: "exportFormatText", description: "exportFormatTextDescription" },
  { id: "md", badge: "MD", label: "exportFormatMarkdown", description: "exportFormatMarkdownDescription" },
  { id: "srt", badge: "SRT", label: "exportFormatSrt", description: "exportFormatSrtDescription" },
  { id: "vtt", badge: "VTT", label: "exportFormatVtt", description: "exportFormatVttDescription" },
  { id: "html", badge: "HTML", label: "exportFormatHtml", description: "exportFormatHtmlDescription" },
  { id: "json", badge: "JSON", label: "exportFormatJson", description: "exportFormatJsonDescription" },
  { id: "csv", badge: "CSV", label: "exportFormatCsv", description: "exportFormatCsvDescription" },
  { id: "docx", badge: "DOCX", label: "exportFormatDocx", description: "exportFormatDocxDescription" },
  { id: "pdf", badge: "PDF", label: "exportFormatPdf", description: "exportFormatPdfDescription" },
];

/** The stored format when it is a known one, else the default (PDF). */
export function chosenFormat(options: Pick<ExportOptions, "format">): ExportFormat {
  return isExportFormat(options.format) ? options.format : "pdf";
}

/** Whether a job has anything to export. */
export function hasExportContent(source: { segments: readonly Segment[]; summary: string | null }): boolean {
  return source.segments.length > 0 || (source.summary ?? "").trim() !== "";
}

export const hasSummary = (summary: string | null) => (summary ?? "").trim() !== "";

/** The content to store when the dialog opens: "transcript" for a job without a summary, else nothing changes. */
export function contentOnOpen(stored: ExportContent, summary: string | null): ExportContent | null {
  return !hasSummary(summary) && stored !== "transcript" ? "transcript" : null;
}

/** Subtitles always carry their times: their timestamp switch shows as on and is locked. */
export function timestampSwitch(format: ExportFormat, stored: boolean): { checked: boolean; locked: boolean } {
  const subtitles = format === "srt" || format === "vtt";
  return { checked: subtitles || stored, locked: subtitles };
}

/** Copy is offered for the formats whose preview is the file's own text. */
export function canCopy(format: ExportFormat): boolean {
  return format !== "html" && format !== "docx" && format !== "pdf";
}

/** The stored options completed for this transcript and this export. */
export function previewOptions(
  stored: ExportOptions,
  source: { name: string; speakerNames: SpeakerNames },
  direction: TextDirection,
  speakerLabel: string,
): ExportRenderOptions {
  return {
    content: stored.content,
    showTimestamps: stored.showTimestamps,
    showSpeakers: stored.showSpeakers,
    theme: stored.theme === "dark" ? "dark" : "light",
    title: source.name,
    direction,
    speakerLabel,
    speakerNames: source.speakerNames,
  };
}

/** The text the preview shows and Copy copies: the export itself, or the HTML page for the documents. */
export function previewText(format: ExportFormat, segments: readonly Segment[], summary: string, options: ExportRenderOptions): string {
  const shown = format === "docx" || format === "pdf" ? "html" : format;
  return renderExport(shown, segments, summary, options) ?? "";
}

export type PreviewRow =
  | { kind: "title" | "heading" | "summary"; text: string }
  | { kind: "segment"; metadata: string; text: string }
  | { kind: "markdown" | "json" | "line"; text: string };

/** How a format's preview is drawn. */
export function previewStyle(format: ExportFormat): "page" | "markdown" | "json" | "lines" {
  if (format === "html" || format === "docx" || format === "pdf") return "page";
  if (format === "md") return "markdown";
  return format === "json" ? "json" : "lines";
}

/** The rows of the HTML page's body: the title, each heading, each segment and the summary. */
function pageRows(segments: readonly Segment[], summary: string, options: ExportRenderOptions): PreviewRow[] {
  const rows: PreviewRow[] = [];
  const both = includesTranscript(options) && includesSummary(options);
  if (options.title) rows.push({ kind: "title", text: options.title });
  if (includesTranscript(options)) {
    if (both) rows.push({ kind: "heading", text: "Transcript" });
    for (const segment of segments) rows.push({ kind: "segment", metadata: segmentMetadata(segment, options), text: segment.text.trim() });
  }
  if (includesSummary(options)) {
    if (both) rows.push({ kind: "heading", text: "Summary" });
    rows.push({ kind: "summary", text: summary.trim() });
  }
  return rows;
}

/** The preview's rows for a format; `text` is `previewText` of the same choices. */
export function previewRows(
  format: ExportFormat,
  text: string,
  segments: readonly Segment[],
  summary: string,
  options: ExportRenderOptions,
): PreviewRow[] {
  switch (previewStyle(format)) {
    case "page":
      return pageRows(segments, summary, options);
    case "markdown":
      return summaryParagraphs(text).map((piece) => ({ kind: "markdown", text: piece }));
    case "json":
      return text.split("\n").map((line) => ({ kind: "json", text: line }));
    default:
      return text.split("\n").map((line) => ({ kind: "line", text: line }));
  }
}

/** What the save dialog proposes: the file name, the path in the proposed folder and the one filter. */
export function saveProposal(jobName: string, format: ExportFormat, folder: string | null) {
  const extension = formatExtension(format);
  const fileName = exportFileName(jobName, extension);
  return {
    fileName,
    dialog: {
      defaultPath: folder ? `${folder.replace(/\/+$/, "")}/${fileName}` : fileName,
      filters: [{ name: "", extensions: [extension] }],
      canCreateDirectories: true,
    },
  };
}
