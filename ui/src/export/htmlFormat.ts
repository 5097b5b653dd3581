// The HTML export: a complete, self-styled page. Every text that comes from the transcript or the
// user is escaped, so nothing in it can become markup.
import { segmentMetadata } from "./labels";
import { includesSummary, includesTranscript, type ExportRenderOptions } from "./renderOptions";
import type { Segment } from "./types";

interface Palette {
  background: string;
  foreground: string;
  muted: string;
  primary: string;
  border: string;
}

const palettes: Record<"light" | "dark", Palette> = {
  light: { background: "#ffffff", foreground: "#1a1c1f", muted: "#6e6e6e", primary: "#2563eb", border: "#e6e6e6" },
  dark: { background: "#181818", foreground: "#ececec", muted: "#a3a3a3", primary: "#60a5fa", border: "#303030" },
};

export function escapeHtml(text: string): string {
  return text
    .replaceAll("&", "&amp;")
    .replaceAll("<", "&lt;")
    .replaceAll(">", "&gt;")
    .replaceAll('"', "&quot;")
    .replaceAll("'", "&#39;");
}

/** Escaped text whose line breaks stay visible as line breaks. */
function escapeMultiline(text: string): string {
  return escapeHtml(text).replace(/\r?\n/g, "<br>");
}

function styleElement(scheme: "light" | "dark"): string {
  const p = palettes[scheme];
  const rules = [
    `:root{color-scheme:${scheme}}`,
    `html,body{height:100%;margin:0;background:${p.background};color:${p.foreground}}`,
    `main.html{box-sizing:border-box;min-height:100vh;font-family:Roboto,Arial,sans-serif;max-width:1000px;` +
      `margin:0 auto;padding:22px;line-height:1.5;background:${p.background};color:${p.foreground}}`,
    `h1{text-align:center;color:${p.primary}}`,
    `h2{border-bottom:1px solid ${p.border};padding-bottom:.35rem}`,
    `.segment{margin-top:18px}`,
    `.metadata{font-size:.8rem;font-weight:600;color:${p.muted}}`,
    `.segment p,.summary p{white-space:normal}`,
  ];
  return `<style>${rules.join("")}</style>`;
}

function segmentArticle(segment: Segment, options: ExportRenderOptions): string {
  const metadata = segmentMetadata(segment, options);
  const metadataDiv = metadata ? `<div class="metadata">${escapeHtml(metadata)}</div>` : "";
  return `<article class="segment">${metadataDiv}<p>${escapeMultiline(segment.text.trim())}</p></article>`;
}

export function renderHtml(segments: readonly Segment[], summary: string, options: ExportRenderOptions): string {
  // Both values reach attributes; a damaged stored setting must not leak into the markup.
  const direction = options.direction === "rtl" ? "rtl" : "ltr";
  const scheme = options.theme === "dark" ? "dark" : "light";
  const both = includesTranscript(options) && includesSummary(options);
  const title = escapeHtml(options.title);

  const lines = [
    "<!doctype html>",
    `<html dir="${direction}">`,
    "<head>",
    '<meta charset="utf-8">',
    `<meta name="color-scheme" content="${scheme}">`,
    `<title>${title}</title>`,
    styleElement(scheme),
    "</head>",
    "<body>",
    `<main class="html printable" dir="${direction}">`,
  ];
  if (options.title) lines.push(`<h1>${title}</h1>`);
  if (includesTranscript(options)) {
    lines.push('<section class="transcript">');
    if (both) lines.push("<h2>Transcript</h2>");
    for (const segment of segments) lines.push(segmentArticle(segment, options));
    lines.push("</section>");
  }
  if (includesSummary(options)) {
    lines.push('<section class="summary">');
    if (both) lines.push("<h2>Summary</h2>");
    lines.push(`<p>${escapeMultiline(summary)}</p>`);
    lines.push("</section>");
  }
  lines.push("</main>", "</body>", "</html>");
  return lines.join("\n");
}
