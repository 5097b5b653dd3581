// Export format ids and the render options, and the one entry point that turns a transcript into
// the text of an export file. The word-processor and PDF documents are produced elsewhere.
import { renderCsv, renderJson } from "./dataFormats";
import { renderHtml } from "./htmlFormat";
import { renderMarkdown, renderPlainText } from "./plainFormats";
import { renderSrt, renderVtt } from "./subtitleFormats";
import type { ExportRenderOptions } from "./renderOptions";
import type { Segment } from "./types";

export type { ExportContent, ExportOptions } from "../settings/settingsKeys";
export type { ExportRenderOptions } from "./renderOptions";

/** Every export format: its id, its file extension (without the dot) and what it is produced as. */
export const exportFormats = [
  { id: "normal", extension: "txt", kind: "text" },
  { id: "md", extension: "md", kind: "text" },
  { id: "srt", extension: "srt", kind: "text" },
  { id: "vtt", extension: "vtt", kind: "text" },
  { id: "html", extension: "html", kind: "text" },
  { id: "json", extension: "json", kind: "text" },
  { id: "csv", extension: "csv", kind: "text" },
  { id: "docx", extension: "docx", kind: "bytes" },
  { id: "pdf", extension: "pdf", kind: "bytes" },
] as const;

export type ExportFormat = (typeof exportFormats)[number]["id"];
export type TextExportFormat = Extract<(typeof exportFormats)[number], { kind: "text" }>["id"];

export function isExportFormat(value: unknown): value is ExportFormat {
  return exportFormats.some((format) => format.id === value);
}

export function isTextExportFormat(value: unknown): value is TextExportFormat {
  return exportFormats.some((format) => format.id === value && format.kind === "text");
}

/** The file extension of a format id (without the dot). */
export function formatExtension(format: ExportFormat): string {
  return exportFormats.find((entry) => entry.id === format)!.extension;
}

type TextRenderer = (segments: readonly Segment[], summary: string, options: ExportRenderOptions) => string;

const textRenderers: Record<TextExportFormat, TextRenderer> = {
  normal: renderPlainText,
  md: renderMarkdown,
  srt: renderSrt,
  vtt: renderVtt,
  html: renderHtml,
  json: renderJson,
  csv: renderCsv,
};

/**
 * The text of an export file in one of the text formats; null for any other id (the documents
 * are built by their own writers). Throws when a time it writes is negative or not a number.
 */
export function renderExport(
  format: string,
  segments: readonly Segment[],
  summary: string,
  options: ExportRenderOptions,
): string | null {
  if (!isTextExportFormat(format)) return null;
  return textRenderers[format](segments, summary.trim(), options);
}
