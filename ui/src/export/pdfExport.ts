// The PDF export. The renderer and the document layout are loaded on the first PDF, never at
// start-up; the Rubik faces come from the page's own assets.
import { rubikFamilies } from "./pdfFonts";
import type { ExportRenderOptions } from "./renderOptions";
import type { TranscriptDocumentLabels } from "./transcript-document";
import type { Segment } from "./types";

/** An asset path as an absolute address (the renderer fetches only absolute addresses). */
function assetAddress(src: string): string {
  const base = globalThis.document?.baseURI ?? globalThis.location?.href;
  return base ? new URL(src, base).href : src;
}

// The renderer's font store lives as long as the page: the faces are registered on the first PDF only.
let fontsRegistered = false;

/** The transcript as a PDF document's bytes. Rejects when a module fails to load or the rendering fails. */
export async function renderTranscriptPdf(
  segments: readonly Segment[],
  summary: string,
  options: ExportRenderOptions,
  labels: TranscriptDocumentLabels,
): Promise<Uint8Array> {
  const [{ Font, pdf }, { TranscriptDocument }] = await Promise.all([
    import("@react-pdf/renderer"),
    import("./transcript-document"),
  ]);
  if (!fontsRegistered) {
    for (const { family, regular, bold } of rubikFamilies) {
      Font.register({
        family,
        fonts: [
          { src: assetAddress(regular), fontWeight: 400 },
          { src: assetAddress(bold), fontWeight: 700 },
        ],
      });
    }
    fontsRegistered = true;
  }
  const element = TranscriptDocument({ segments, summary: summary.trim(), options, labels });
  const blob = await pdf(element).toBlob();
  return new Uint8Array(await blob.arrayBuffer());
}
