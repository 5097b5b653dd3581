// The PDF transcript's layout: an A4 document drawn with the PDF layout renderer. Loaded only when
// a PDF is made, together with the renderer.
import { Document, Page, StyleSheet, Text, View } from "@react-pdf/renderer";
import { stripBidiMarks, summaryParagraphs } from "./documentText";
import { segmentMetadata } from "./labels";
import { withoutCodePoints } from "./fontCoverage";
import { PDF_FONT } from "./pdfFonts";
import { includesSummary, includesTranscript, type ExportRenderOptions } from "./renderOptions";
import type { Segment } from "./types";

export { PDF_FONT };

export interface TranscriptDocumentLabels {
  /** The heading of the transcript part ("Transcript"). */
  transcript: string;
  /** The heading of the summary part ("Summary"). */
  summary: string;
}

export interface TranscriptDocumentProps {
  segments: readonly Segment[];
  summary: string;
  options: ExportRenderOptions;
  labels: TranscriptDocumentLabels;
  /** The font families to draw with, "Rubik" first (default: "Rubik" alone). */
  fontFamilies?: readonly string[];
  /** Characters no font at hand can draw: left out of the page rather than drawn as others. */
  undrawable?: ReadonlySet<number>;
}

/** The texts of one document, as they are placed on its page (direction marks removed). */
export interface TranscriptDocumentTexts {
  title: string;
  transcriptHeading: string | null;
  blocks: Array<{ metadata: string; text: string }>;
  summaryHeading: string | null;
  summaryPieces: string[];
}

/** The digits and separator of the page footer "n / N". */
export const FOOTER_CHARACTERS = "0123456789 /";

export const pdfPalettes = {
  light: { background: "#ffffff", ink: "#1a1c1f", muted: "#6e6e6e", accent: "#2563eb" },
  dark: { background: "#181818", ink: "#ececec", muted: "#a3a3a3", accent: "#60a5fa" },
} as const;

const PAGE_PADDING = 52;

function documentStyles(options: Pick<ExportRenderOptions, "theme" | "direction">, fontFamilies: readonly string[]) {
  const palette = options.theme === "dark" ? pdfPalettes.dark : pdfPalettes.light;
  const textAlign = options.direction === "rtl" ? "right" : "left";
  const direction = options.direction;
  return StyleSheet.create({
    page: {
      padding: PAGE_PADDING,
      backgroundColor: palette.background,
      // "Rubik" first; its further script ranges and the fallback typefaces fill in what it lacks.
      fontFamily: [...fontFamilies] as unknown as string,
    },
    title: { fontSize: 20, fontWeight: 700, color: palette.accent, textAlign: "center", marginBottom: 10 },
    heading: { fontSize: 13, fontWeight: 700, color: palette.ink, textAlign, direction, marginTop: 18, marginBottom: 2 },
    block: { marginTop: 12 },
    metadata: { fontSize: 9, fontWeight: 700, color: palette.muted, textAlign, direction: "ltr", marginBottom: 3 },
    body: { fontSize: 11, lineHeight: 1.45, color: palette.ink, textAlign, direction },
    footer: {
      position: "absolute",
      bottom: 24,
      left: PAGE_PADDING,
      right: PAGE_PADDING,
      textAlign: "center",
      fontSize: 9,
      color: palette.muted,
      direction: "ltr",
    },
  });
}

/** Every text the document places on its page, in page order. Fails on a negative segment time. */
export function transcriptDocumentTexts({ segments, summary, options, labels }: TranscriptDocumentProps): TranscriptDocumentTexts {
  const both = options.content === "both";
  // Metadata lines are computed up front: a negative time fails the document, not half a page.
  const blocks = includesTranscript(options)
    ? segments
        .filter((segment) => segment.text.trim() !== "")
        .map((segment) => ({
          metadata: stripBidiMarks(segmentMetadata(segment, options)),
          text: stripBidiMarks(segment.text.trim()),
        }))
    : [];
  const summaryPieces = includesSummary(options) ? summaryParagraphs(summary).map(stripBidiMarks) : [];
  return {
    title: stripBidiMarks(options.title.trim()),
    transcriptHeading: includesTranscript(options) && both ? stripBidiMarks(labels.transcript) : null,
    blocks,
    summaryHeading: summaryPieces.length > 0 && both ? stripBidiMarks(labels.summary) : null,
    summaryPieces,
  };
}

/** The texts as one list, for the choice of fonts. */
export function allDocumentTexts(texts: TranscriptDocumentTexts): string[] {
  return [
    texts.title,
    texts.transcriptHeading ?? "",
    ...texts.blocks.flatMap((block) => [block.metadata, block.text]),
    texts.summaryHeading ?? "",
    ...texts.summaryPieces,
    FOOTER_CHARACTERS,
  ];
}

/** The document description of one transcript: title, transcript, summary and a page footer "n / N". */
export function TranscriptDocument(props: TranscriptDocumentProps) {
  const { options, fontFamilies = [PDF_FONT], undrawable = new Set<number>() } = props;
  const styles = documentStyles(options, fontFamilies);
  const texts = transcriptDocumentTexts(props);
  const drawn = (text: string) => withoutCodePoints(text, undrawable);
  const title = drawn(texts.title);

  return (
    <Document title={options.title.trim() || "Transcript"}>
      <Page size="A4" style={styles.page}>
        {title !== "" && <Text style={styles.title}>{title}</Text>}
        {texts.transcriptHeading !== null && <Text style={styles.heading}>{drawn(texts.transcriptHeading)}</Text>}
        {texts.blocks.map((block, index) => (
          <View key={`segment-${index}`} style={styles.block}>
            {block.metadata !== "" && <Text style={styles.metadata}>{drawn(block.metadata)}</Text>}
            <Text style={styles.body}>{drawn(block.text)}</Text>
          </View>
        ))}
        {texts.summaryHeading !== null && <Text style={styles.heading}>{drawn(texts.summaryHeading)}</Text>}
        {texts.summaryPieces.map((piece, index) => (
          <View key={`summary-${index}`} style={styles.block}>
            <Text style={styles.body}>{drawn(piece)}</Text>
          </View>
        ))}
        <Text
          style={styles.footer}
          fixed
          render={({ pageNumber, totalPages }) => `${pageNumber} / ${totalPages}`}
        />
      </Page>
    </Document>
  );
}
