// The PDF export. The renderer and the document layout are loaded on the first PDF, never at
// start-up; the font files come from the page's own assets, each loaded when a text first needs it.
import { chooseFaces, codePointsToDraw } from "./fontCoverage";
import { fallbackFamilies, rubikFamilies, type FontFamilyFaces } from "./pdfFonts";
import type { ExportRenderOptions } from "./renderOptions";
import type { TranscriptDocumentLabels } from "./transcript-document";
import type { Segment } from "./types";

/** An asset path as an absolute address (the renderer fetches only absolute addresses). */
function assetAddress(src: string): string {
  const base = globalThis.document?.baseURI ?? globalThis.location?.href;
  return base ? new URL(src, base).href : src;
}

type FontStore = (typeof import("@react-pdf/renderer"))["Font"];

// The renderer's font store lives as long as the page: the families are registered on the first
// PDF only (registering reads no file; a family's file is read when a document first uses it).
let fontsRegistered = false;

function registerFamilies(Font: FontStore): void {
  if (fontsRegistered) return;
  for (const { family, regular, bold } of [...rubikFamilies, ...fallbackFamilies]) {
    Font.register({
      family,
      fonts: [
        { src: assetAddress(regular), fontWeight: 400 },
        ...(bold ? [{ src: assetAddress(bold), fontWeight: 700 }] : []),
      ],
    });
  }
  fontsRegistered = true;
}

/** Loads a family's regular face and answers which code points it holds a glyph for. */
async function glyphsOf(Font: FontStore, { family }: FontFamilyFaces): Promise<(codePoint: number) => boolean> {
  const descriptor = { fontFamily: family, fontWeight: 400 };
  await Font.load(descriptor);
  const face = Font.getFont(descriptor)?.data as { hasGlyphForCodePoint?(codePoint: number): boolean } | null;
  return (codePoint) => face?.hasGlyphForCodePoint?.(codePoint) ?? false;
}

export interface TranscriptPdf {
  bytes: Uint8Array;
  /** Characters of the transcript that no font at hand can draw, left out of the page. */
  undrawable: string[];
}

/**
 * The transcript as a PDF document. Every character is drawn with Rubik where it has it, else with
 * the first fallback typeface that has it; characters none has are left out and listed.
 * Rejects when a module or a font fails to load or the rendering fails.
 */
export async function renderTranscriptPdf(
  segments: readonly Segment[],
  summary: string,
  options: ExportRenderOptions,
  labels: TranscriptDocumentLabels,
): Promise<TranscriptPdf> {
  const [{ Font, pdf }, { TranscriptDocument, transcriptDocumentTexts, allDocumentTexts }] = await Promise.all([
    import("@react-pdf/renderer"),
    import("./transcript-document"),
  ]);
  registerFamilies(Font);
  const props = { segments, summary: summary.trim(), options, labels };
  const texts = allDocumentTexts(transcriptDocumentTexts(props));
  const choice = await chooseFaces(codePointsToDraw(texts), rubikFamilies, fallbackFamilies, (family) => glyphsOf(Font, family));
  const undrawable = new Set(choice.undrawable);
  const element = TranscriptDocument({ ...props, fontFamilies: choice.faces.map((face) => face.family), undrawable });
  const blob = await pdf(element).toBlob();
  return {
    bytes: new Uint8Array(await blob.arrayBuffer()),
    undrawable: choice.undrawable.map((codePoint) => String.fromCodePoint(codePoint)),
  };
}
