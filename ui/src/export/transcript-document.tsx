// The PDF transcript's layout: an A4 document drawn with the PDF layout renderer. Loaded only when
// a PDF is made, together with the renderer.
import { Document, Page, StyleSheet, Text, View } from "@react-pdf/renderer";
import { stripBidiMarks, summaryParagraphs } from "./documentText";
import { segmentMetadata } from "./labels";
import { PDF_FONT, rubikFamilyNames } from "./pdfFonts";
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
}

export const pdfPalettes = {
  light: { background: "#ffffff", ink: "#1a1c1f", muted: "#6e6e6e", accent: "#2563eb" },
  dark: { background: "#181818", ink: "#ececec", muted: "#a3a3a3", accent: "#60a5fa" },
} as const;

const PAGE_PADDING = 52;

function documentStyles(options: Pick<ExportRenderOptions, "theme" | "direction">) {
  const palette = options.theme === "dark" ? pdfPalettes.dark : pdfPalettes.light;
  const textAlign = options.direction === "rtl" ? "right" : "left";
  const direction = options.direction;
  return StyleSheet.create({
    page: {
      padding: PAGE_PADDING,
      backgroundColor: palette.background,
      // "Rubik" first; the further script ranges of the same typeface fill in what it lacks.
      fontFamily: [...rubikFamilyNames] as unknown as string,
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

/** The document description of one transcript: title, transcript, summary and a page footer "n / N". */
export function TranscriptDocument({ segments, summary, options, labels }: TranscriptDocumentProps) {
  const styles = documentStyles(options);
  const title = stripBidiMarks(options.title.trim());
  const both = options.content === "both";
  // Metadata lines are computed up front: a negative time fails the document, not half a page.
  const blocks = includesTranscript(options)
    ? segments
        .filter((segment) => segment.text.trim() !== "")
        .map((segment) => ({
          metadata: stripBidiMarks(segmentMetadata(segment, options)),
          text: stripBidiMarks(segment.text.trim()),
        }))
    : null;
  const summaryPieces = includesSummary(options) ? summaryParagraphs(summary).map(stripBidiMarks) : [];

  return (
    <Document title={options.title.trim() || "Transcript"}>
      <Page size="A4" style={styles.page}>
        {title !== "" && <Text style={styles.title}>{title}</Text>}
        {blocks && both && <Text style={styles.heading}>{stripBidiMarks(labels.transcript)}</Text>}
        {blocks?.map((block, index) => (
          <View key={`segment-${index}`} style={styles.block}>
            {block.metadata !== "" && <Text style={styles.metadata}>{block.metadata}</Text>}
            <Text style={styles.body}>{block.text}</Text>
          </View>
        ))}
        {summaryPieces.length > 0 && both && <Text style={styles.heading}>{stripBidiMarks(labels.summary)}</Text>}
        {summaryPieces.map((piece, index) => (
          <View key={`summary-${index}`} style={styles.block}>
            <Text style={styles.body}>{piece}</Text>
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
