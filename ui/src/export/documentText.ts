// Text helpers shared by the word-processor and PDF documents.

/** The summary as paragraphs: split at every run of two or more line breaks, trimmed, empty ones dropped. */
export function summaryParagraphs(summary: string): string[] {
  return summary
    .split(/(?:\r?\n){2,}/)
    .map((piece) => piece.trim())
    .filter((piece) => piece !== "");
}

// Arabic letter mark, left-to-right and right-to-left marks, embeddings and overrides, isolates.
const BIDI_MARKS = /[\u061c\u200e\u200f\u202a-\u202e\u2066-\u2069]/g;

/** The text without bidirectional control marks (the PDF lays text out by its own direction rules). */
export function stripBidiMarks(text: string): string {
  return text.replace(BIDI_MARKS, "");
}
