/// <reference types="node" />
import path from "node:path";
import { describe, expect, it, vi } from "vitest";
import { readPdf, type PdfReading, type PdfWord } from "../test/documentReaders";
import { renderTranscriptPdf } from "./pdfExport";
import type { ExportRenderOptions } from "./renderOptions";
import type { Segment } from "./types";

// The page fetches the font files from its own assets; here they are read from the package on disk.
vi.mock("./pdfFonts", async (importOriginal) => {
  const bundled = await importOriginal<typeof import("./pdfFonts")>();
  const uiRoot = path.resolve(import.meta.dirname, "../..");
  const onDisk = <Faces extends { regular: string; bold?: string }>(faces: Faces): Faces => ({
    ...faces,
    regular: path.join(uiRoot, faces.regular),
    ...(faces.bold ? { bold: path.join(uiRoot, faces.bold) } : {}),
  });
  return { ...bundled, rubikFamilies: bundled.rubikFamilies.map(onDisk), fallbackFamilies: bundled.fallbackFamilies.map(onDisk) };
});

const labels = { transcript: "Transcript", summary: "Summary" };
const PAGE_PADDING = 52;

function options(overrides: Partial<ExportRenderOptions> = {}): ExportRenderOptions {
  return {
    content: "both",
    showTimestamps: true,
    showSpeakers: true,
    theme: "light",
    title: "Hearing 12",
    direction: "ltr",
    speakerLabel: "Speaker",
    speakerNames: {},
    ...overrides,
  };
}

/** The words of a page grouped into lines (same top edge), top to bottom. */
function lines(words: PdfWord[]): PdfWord[][] {
  const byTop = new Map<number, PdfWord[]>();
  for (const word of words) {
    const top = Math.round(word.yMin);
    byTop.set(top, [...(byTop.get(top) ?? []), word]);
  }
  return [...byTop.entries()].sort(([a], [b]) => a - b).map(([, line]) => line);
}

const left = (line: PdfWord[]) => Math.min(...line.map((word) => word.xMin));
const right = (line: PdfWord[]) => Math.max(...line.map((word) => word.xMax));
const centre = (line: PdfWord[]) => (left(line) + right(line)) / 2;
const lineText = (line: PdfWord[]) => line.map((word) => word.text).join(" ");

/** The colour of a pixel of the rendered first page. */
function pixel(page: PdfReading["firstPage"], x: number, y: number): [number, number, number] {
  const at = (y * page.width + x) * 3;
  return [page.pixels[at], page.pixels[at + 1], page.pixels[at + 2]];
}

/** The share of the first page's pixels that differ from its top-left corner (the background). */
function inkedShare(page: PdfReading["firstPage"]): number {
  const [r, g, b] = pixel(page, 0, 0);
  let inked = 0;
  for (let at = 0; at < page.pixels.length; at += 3) {
    if (page.pixels[at] !== r || page.pixels[at + 1] !== g || page.pixels[at + 2] !== b) inked += 1;
  }
  return inked / (page.width * page.height);
}

// Long enough to run onto a second page, and no longer: the rendering's cost grows with the text.
const LONG_TRANSCRIPT_SEGMENTS = 28;
const longTranscript: Segment[] = Array.from({ length: LONG_TRANSCRIPT_SEGMENTS }, (_, index) => ({
  start: 150 + index * 500,
  stop: 420 + index * 500,
  text: index === 3 ? "   " : `Statement number ${index + 1} from the witness stand.`,
  speaker: index % 2,
}));

describe("renderTranscriptPdf", () => {
  it("lays a long transcript over A4 pages with its title, parts and a page footer", async () => {
    const { bytes } = await renderTranscriptPdf(longTranscript, "  The hearing opened.\n\n\nThe witness was heard.  ", options({
      speakerNames: { "1": "Ms. Reyes" },
    }), labels);
    const pdf = readPdf(bytes, process.env.EXPORT_PREVIEW_DIR);
    const pages = pdf.text.split("\f").filter((page) => page.trim() !== "");

    expect(pdf.pageCount).toBeGreaterThan(1);
    expect(pdf.pageWidth).toBeCloseTo(595.28, 1);
    expect(pages).toHaveLength(pdf.pageCount);
    pages.forEach((page, index) => expect(page.trim().split("\n").at(-1)).toBe(`${index + 1} / ${pdf.pageCount}`));

    const text = pdf.text;
    expect(text.startsWith("Hearing 12\nTranscript\n00:01.500 --> 00:04.200 · Speaker 1\nStatement number 1 from")).toBe(true);
    expect(text).toContain("00:06.500 --> 00:09.200 · Ms. Reyes\nStatement number 2 from");
    // The blank segment gets no block at all, not even its metadata line.
    expect(text).not.toContain("00:16.500");
    expect(text).toContain(`Statement number ${LONG_TRANSCRIPT_SEGMENTS} from the witness stand.\nSummary\nThe hearing opened.\nThe witness was heard.\n`);

    const [titleLine, ...rest] = lines(pdf.firstPageWords);
    const footer = rest.pop()!;
    expect(lineText(titleLine)).toBe("Hearing 12");
    expect(centre(titleLine)).toBeCloseTo(pdf.pageWidth / 2, 0);
    expect(centre(footer)).toBeCloseTo(pdf.pageWidth / 2, 0);
    for (const line of rest) expect(left(line)).toBeCloseTo(PAGE_PADDING, 0);

    expect(pixel(pdf.firstPage, 0, 0)).toEqual([255, 255, 255]);
    expect(inkedShare(pdf.firstPage)).toBeGreaterThan(0.01);
  });

  it("aligns a right-to-left export to the right, keeps metadata and footer left-to-right, and drops direction marks", async () => {
    const segments: Segment[] = [
      { start: 150, stop: 420, text: "\u200fשלום לכולם\u200e, \u2067ברוכים הבאים\u2069", speaker: 0 },
      { start: 500, stop: 900, text: "مرحبا \u061cبكم في الجلسة" },
    ];
    const { bytes } = await renderTranscriptPdf(segments, "", options({ direction: "rtl", title: "\u202bדיון\u202c", content: "transcript" }), labels);
    const pdf = readPdf(bytes);

    // pdftotext wraps right-to-left runs in embedding marks of its own; no other mark may be there.
    expect(pdf.text).not.toMatch(/[\u061c\u200e\u200f\u2066-\u2069]/);
    const text = pdf.text.replace(/[\u202a-\u202e]/g, "");
    expect(text).toContain("00:01.500 --> 00:04.200 · Speaker 1");
    expect(text).toContain("00:05.000 --> 00:09.000\n");
    // pdftotext -raw lists right-to-left words in the order they stand on the line, from the left.
    expect(text).toContain("\nהבאים ברוכים ,לכולם שלום\n");
    expect(text).toContain("\nالجلسة في بكم مرحبا\n");
    expect(pdf.text.trim().split("\n").at(-1)).toBe("1 / 1");

    const [titleLine, ...rest] = lines(pdf.firstPageWords);
    const footer = rest.pop()!;
    expect(centre(titleLine)).toBeCloseTo(pdf.pageWidth / 2, 0);
    expect(centre(footer)).toBeCloseTo(pdf.pageWidth / 2, 0);
    expect(rest).toHaveLength(4);
    for (const line of rest) expect(right(line)).toBeCloseTo(pdf.pageWidth - PAGE_PADDING, 0);
  });

  it("draws what Rubik lacks from fallback typefaces, so the text reads back as the transcript", async () => {
    const segments: Segment[] = [
      { start: 0, stop: 250, text: "Exhibit 证据 is marked ✓, its resistance 5 Ω", speaker: 0 },
      { start: 300, stop: 600, text: "The ringtone began with 𝄞 and the room went quiet." },
    ];
    const { bytes, undrawable } = await renderTranscriptPdf(segments, "", options({ title: "听证会 ✓", content: "transcript" }), labels);
    const pdf = readPdf(bytes);

    expect(undrawable).toEqual([]);
    expect(pdf.text).toContain("听证会 ✓\n");
    expect(pdf.text).toContain("\nExhibit 证据 is marked ✓, its resistance 5 Ω\n");
    expect(pdf.text).toContain("\nThe ringtone began with 𝄞 and the room went quiet.\n");
  });

  it("leaves out and lists the characters no font at hand can draw", async () => {
    const segments: Segment[] = [{ start: 0, stop: 250, text: "Greeting: გამარჯობა, 你好", speaker: 0 }];
    const { bytes, undrawable } = await renderTranscriptPdf(segments, "", options({ content: "transcript" }), labels);

    expect(undrawable).toEqual([..."გამრჯობ"]);
    expect(readPdf(bytes).text).toContain("\nGreeting: , 你好\n");
  });

  it("paints the whole page in the dark palette's background", async () => {
    const segments: Segment[] = [{ start: 0, stop: 250, text: "Good evening.", speaker: 0 }];
    const pdf = readPdf((await renderTranscriptPdf(segments, "", options({ theme: "dark" }), labels)).bytes);
    const { width, height } = pdf.firstPage;
    // One pixel in from the edges: the last row and column are only partly covered by the page.
    for (const [x, y] of [[1, 1], [width - 2, 1], [1, height - 2], [width - 2, height - 2], [width >> 1, height - 40]]) {
      expect(pixel(pdf.firstPage, x, y)).toEqual([0x18, 0x18, 0x18]);
    }
    expect(inkedShare(pdf.firstPage)).toBeGreaterThan(0.001);
  });

  it.each([
    { name: "a summary-only export of an empty summary holds the title and the footer", title: "Hearing 12", expected: "Hearing 12\n1 / 1" },
    { name: "without a title it holds only the footer", title: "  ", expected: "1 / 1" },
  ])("$name", async ({ title, expected }) => {
    const pdf = readPdf((await renderTranscriptPdf(longTranscript, "  \n\n ", options({ content: "summary", title }), labels)).bytes);
    expect(pdf.text.replace(/\f/g, "").trim()).toBe(expected);
  });

  it("rejects on a negative time", async () => {
    await expect(
      renderTranscriptPdf([{ start: -5, stop: 10, text: "x" }], "", options(), labels),
    ).rejects.toThrow("Non-negative timestamp expected");
  });
});
