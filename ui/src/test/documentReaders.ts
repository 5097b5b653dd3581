/// <reference types="node" />
// Opens exported documents with real readers in tests: python-docx for word-processor files and
// poppler's pdftotext/pdftoppm for PDF files (all from Debian, installed by scripts/setup).
import { execFileSync, spawn } from "node:child_process";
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
  /** The lines a word processor shows: split at break elements, a line feed inside a text is a space. */
  lines: string[];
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

/** One Python process per test file reads every document (see read_docx.py), each answer in its turn. */
let docxReader: { read(file: string): Promise<DocxReading> } | null = null;

function startDocxReader(): NonNullable<typeof docxReader> {
  const child = spawn(PYTHON, [path.join(here, "read_docx.py")], { stdio: ["pipe", "pipe", "inherit"] });
  // The reader never keeps the test process alive; it ends when its input does.
  child.unref();
  for (const stream of [child.stdin, child.stdout]) (stream as unknown as { unref(): void }).unref();
  const waiting: Array<{ resolve(reading: DocxReading): void; reject(error: Error): void }> = [];
  let pending = "";
  child.stdout.setEncoding("utf8").on("data", (chunk: string) => {
    pending += chunk;
    for (let end = pending.indexOf("\n"); end >= 0; end = pending.indexOf("\n")) {
      const answer = JSON.parse(pending.slice(0, end)) as DocxReading | { error: string };
      pending = pending.slice(end + 1);
      const asker = waiting.shift()!;
      if ("error" in answer) asker.reject(new Error(`python-docx cannot read the document: ${answer.error}`));
      else asker.resolve(answer);
    }
  });
  const fail = (why: string) => {
    docxReader = null;
    for (const asker of waiting.splice(0)) asker.reject(new Error(`read_docx.py ${why}`));
  };
  child.on("exit", (code, signal) => fail(`ended (${code ?? signal})`));
  child.on("error", (error) => fail(`failed: ${error.message}`));
  child.stdin.on("error", (error) => fail(`took no input: ${error.message}`));
  return {
    read: (file) =>
      new Promise((resolve, reject) => {
        waiting.push({ resolve, reject });
        child.stdin.write(`${file}\n`);
      }),
  };
}

/** The document as python-docx reads it. */
export async function readDocx(bytes: Uint8Array): Promise<DocxReading> {
  const dir = mkdtempSync(path.join(tmpdir(), "lexora-export-"));
  try {
    const file = path.join(dir, "export.docx");
    writeFileSync(file, bytes);
    docxReader ??= startDocxReader();
    return await docxReader.read(file);
  } finally {
    rmSync(dir, { recursive: true, force: true });
  }
}

/** The side of the page a paragraph's text is aligned to. */
export function pageSide(paragraph: DocxParagraph): string | null {
  if (!paragraph.bidi) return paragraph.alignment;
  return ({ left: "right", right: "left" } as Record<string, string>)[paragraph.alignment ?? ""] ?? paragraph.alignment;
}

export interface PdfWord {
  text: string;
  xMin: number;
  xMax: number;
  yMin: number;
}

export interface PdfReading {
  /** The text of every page in content order (pdftotext -raw), pages separated by form feeds. */
  text: string;
  pageCount: number;
  /** The page width in points. */
  pageWidth: number;
  /** The words of the first page with their boxes in points. */
  firstPageWords: PdfWord[];
  /** The first page rendered at 40 dots per inch: its size and RGB pixels. */
  firstPage: { width: number; height: number; pixels: Uint8Array };
}

const decodeEntities = (text: string) =>
  text.replace(/&(amp|lt|gt|quot|apos);/g, (_, name: string) => ({ amp: "&", lt: "<", gt: ">", quot: '"', apos: "'" })[name]!);

/** Works on the PDF written to a file in a folder of its own, removed afterwards. */
function withPdfFile<T>(bytes: Uint8Array, work: (file: string, dir: string) => T): T {
  return withTempDir((dir) => {
    const file = path.join(dir, "export.pdf");
    writeFileSync(file, bytes);
    return work(file, dir);
  });
}

const run = (tool: string, args: string[]) => execFileSync(tool, args, { encoding: "utf8" });

/** A value worked out when it is first read, so that a reading runs only the tools its checks need. */
function once<T>(work: () => T): () => T {
  let done: { value: T } | null = null;
  return () => (done ??= { value: work() }).value;
}

/**
 * The PDF as poppler reads it: its text, pages and first-page words, and its first page rendered
 * to raw pixels for the checks (and to a PNG in `keepPngIn` when given, to look at).
 */
export function readPdf(bytes: Uint8Array, keepPngIn?: string): PdfReading {
  const text = once(() => withPdfFile(bytes, (file) => run("pdftotext", ["-raw", "-enc", "UTF-8", file, "-"])));
  const pageCount = once(() => Number(/^Pages:\s+(\d+)/m.exec(withPdfFile(bytes, (file) => run("pdfinfo", [file])))?.[1]));
  const layout = once(() => withPdfFile(bytes, (file) => run("pdftotext", ["-bbox", "-f", "1", "-l", "1", "-enc", "UTF-8", file, "-"])));
  const firstPageWords = once(() =>
    [...layout().matchAll(/<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="[\d.]+">([^<]*)<\/word>/g)].map((match) => ({
      xMin: Number(match[1]),
      yMin: Number(match[2]),
      xMax: Number(match[3]),
      text: decodeEntities(match[4]),
    })),
  );
  // The first page at 40 dots per inch as a PPM, whose pixels need no decoder.
  const firstPage = once(() => {
    const ppm = withPdfFile(bytes, (file, dir) => {
      run("pdftoppm", ["-r", "40", "-f", "1", "-l", "1", "-singlefile", file, path.join(dir, "page")]);
      return readFileSync(path.join(dir, "page.ppm"));
    });
    const header = /^P6\s+(\d+)\s+(\d+)\s+255\s/.exec(ppm.subarray(0, 32).toString("latin1"));
    if (!header) throw new Error("pdftoppm wrote no PPM image");
    return { width: Number(header[1]), height: Number(header[2]), pixels: new Uint8Array(ppm.subarray(header[0].length)) };
  });
  if (keepPngIn) withPdfFile(bytes, (file) => run("pdftoppm", ["-r", "40", "-f", "1", "-l", "1", "-png", "-singlefile", file, path.join(keepPngIn, "page-1")]));
  return {
    get text() {
      return text();
    },
    get pageCount() {
      return pageCount();
    },
    get pageWidth() {
      return Number(/<page width="([\d.]+)"/.exec(layout())?.[1]);
    },
    get firstPageWords() {
      return firstPageWords();
    },
    get firstPage() {
      return firstPage();
    },
  };
}
