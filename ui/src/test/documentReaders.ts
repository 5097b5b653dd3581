/// <reference types="node" />
// Opens exported documents with real readers in tests: python-docx for word-processor files and
// poppler's pdftotext/pdftoppm for PDF files (all from Debian, installed by scripts/setup).
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";

const here = path.dirname(fileURLToPath(import.meta.url));
// Debian's interpreter, where python3-docx is installed (a python3 earlier on PATH may lack it).
const PYTHON = "/usr/bin/python3";

export interface DocxRun {
  text: string;
  bold: boolean | null;
  size: number | null;
  color: string | null;
  rtl: boolean;
}

export interface DocxParagraph {
  text: string;
  style: string;
  /** The w:jc value as written (in a bidirectional paragraph "left" is the right side of the page). */
  alignment: string | null;
  bidi: boolean;
  keepNext: boolean;
  before: number | null;
  after: number | null;
  line: number | null;
  runs: DocxRun[];
}

export interface DocxReading {
  contentType: string | null;
  title: string;
  description: string;
  sections: number;
  defaults: { fonts: Record<string, string> | null; size: number | null; color: string | null; line: number | null };
  paragraphs: DocxParagraph[];
}

function withTempDir<T>(work: (dir: string) => T): T {
  const dir = mkdtempSync(path.join(tmpdir(), "lexora-export-"));
  try {
    return work(dir);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** The document as python-docx reads it. */
export function readDocx(bytes: Uint8Array): DocxReading {
  return withTempDir((dir) => {
    const file = path.join(dir, "export.docx");
    writeFileSync(file, bytes);
    const output = execFileSync(PYTHON, [path.join(here, "read_docx.py"), file], { encoding: "utf8" });
    return JSON.parse(output) as DocxReading;
  });
}

/** The side of the page a paragraph's text is aligned to. */
export function pageSide(paragraph: DocxParagraph): string | null {
  if (!paragraph.bidi) return paragraph.alignment;
  return ({ left: "right", right: "left" } as Record<string, string>)[paragraph.alignment ?? ""] ?? paragraph.alignment;
}

export interface PdfReading {
  /** The text of every page (pdftotext, pages separated by form feeds). */
  text: string;
  pageCount: number;
  /** The first page rendered at 40 dots per inch, as PPM bytes (header + RGB pixels). */
  firstPage: { width: number; height: number; pixels: Uint8Array };
  /** Where the first page's PNG was written (kept only when keepPngIn is given). */
  pngPath?: string;
}

/** The PDF as poppler reads it: its text, its page count and its first page rendered. */
export function readPdf(bytes: Uint8Array, keepPngIn?: string): PdfReading {
  return withTempDir((dir) => {
    const file = path.join(dir, "export.pdf");
    writeFileSync(file, bytes);
    const text = execFileSync("pdftotext", ["-enc", "UTF-8", file, "-"], { encoding: "utf8" });
    const info = execFileSync("pdfinfo", [file], { encoding: "utf8" });
    const pageCount = Number(/^Pages:\s+(\d+)/m.exec(info)?.[1]);
    execFileSync("pdftoppm", ["-r", "40", "-f", "1", "-l", "1", "-png", "-singlefile", file, path.join(dir, "page")]);
    execFileSync("pdftoppm", ["-r", "40", "-f", "1", "-l", "1", "-singlefile", file, path.join(dir, "page")]);
    const ppm = readFileSync(path.join(dir, "page.ppm"));
    const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(ppm.subarray(0, 32).toString("latin1"));
    if (!header) throw new Error("pdftoppm wrote no PPM image");
    const firstPage = {
      width: Number(header[1]),
      height: Number(header[2]),
      pixels: new Uint8Array(ppm.subarray(header[0].length)),
    };
    let pngPath: string | undefined;
    const png = readFileSync(path.join(dir, "page.png"));
    if (png.subarray(1, 4).toString("latin1") !== "PNG") throw new Error("pdftoppm wrote no PNG image");
    if (keepPngIn) {
      pngPath = path.join(keepPngIn, "page-1.png");
      writeFileSync(pngPath, png);
    }
    return { text, pageCount, firstPage, pngPath };
  });
}
