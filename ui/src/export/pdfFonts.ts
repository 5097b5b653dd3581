/// <reference types="vite/client" />
// The font files the PDF export embeds, bundled as assets of the page (never fetched from the
// network). The font packages ship one file per script range, so each file is a family of its own:
// the family "Rubik" (Latin) is followed by Rubik's further ranges, which every PDF uses, and then
// by fallback typefaces for what Rubik lacks (Greek, Devanagari, symbols, music, Chinese), which a PDF loads only
// when its text needs them. The layout takes each character from the first family that has it.
import latin400 from "@fontsource/rubik/files/rubik-latin-400-normal.woff?url";
import latin700 from "@fontsource/rubik/files/rubik-latin-700-normal.woff?url";
import latinExt400 from "@fontsource/rubik/files/rubik-latin-ext-400-normal.woff?url";
import latinExt700 from "@fontsource/rubik/files/rubik-latin-ext-700-normal.woff?url";
import cyrillic400 from "@fontsource/rubik/files/rubik-cyrillic-400-normal.woff?url";
import cyrillic700 from "@fontsource/rubik/files/rubik-cyrillic-700-normal.woff?url";
import cyrillicExt400 from "@fontsource/rubik/files/rubik-cyrillic-ext-400-normal.woff?url";
import cyrillicExt700 from "@fontsource/rubik/files/rubik-cyrillic-ext-700-normal.woff?url";
import hebrew400 from "@fontsource/rubik/files/rubik-hebrew-400-normal.woff?url";
import hebrew700 from "@fontsource/rubik/files/rubik-hebrew-700-normal.woff?url";
import arabic400 from "@fontsource/rubik/files/rubik-arabic-400-normal.woff?url";
import arabic700 from "@fontsource/rubik/files/rubik-arabic-700-normal.woff?url";
import { parseUnicodeRange, type CodePointRanges } from "./fontCoverage";

export const PDF_FONT = "Rubik";

export interface FontFamilyFaces {
  family: string;
  regular: string;
  /** The bold face; without one, bold text is drawn with the regular face. */
  bold?: string;
}

/** The families in the order the layout tries them; the first is the one the document names. */
export const rubikFamilies: readonly FontFamilyFaces[] = [
  { family: PDF_FONT, regular: latin400, bold: latin700 },
  { family: "Rubik Latin Extended", regular: latinExt400, bold: latinExt700 },
  { family: "Rubik Cyrillic", regular: cyrillic400, bold: cyrillic700 },
  { family: "Rubik Cyrillic Extended", regular: cyrillicExt400, bold: cyrillicExt700 },
  { family: "Rubik Hebrew", regular: hebrew400, bold: hebrew700 },
  { family: "Rubik Arabic", regular: arabic400, bold: arabic700 },
];

export interface FallbackFamily extends FontFamilyFaces {
  /** The characters the file is meant for (its unicode-range). */
  ranges: CodePointRanges;
}

// Each package's unicode.json names its files' ranges ("symbols": "U+2190,U+25A0-27BF,…"), and
// its files are named after them. Noto Sans comes in both weights; the others only in the regular
// one (the Chinese files alone weigh several megabytes per weight), which bold text then uses.
const fallbackRanges = import.meta.glob<Record<string, string>>(
  [
    "/node_modules/@fontsource/noto-sans/unicode.json",
    "/node_modules/@fontsource/noto-sans-symbols-2/unicode.json", "/node_modules/@fontsource/noto-music/unicode.json", "/node_modules/@fontsource/noto-sans-sc/unicode.json",
  ],
  { import: "default", eager: true },
);
const fallbackFiles = import.meta.glob<string>(
  [
    "/node_modules/@fontsource/noto-sans/files/*-{400,700}-normal.woff",
    "/node_modules/@fontsource/noto-sans-symbols-2/files/*-400-normal.woff",
    "/node_modules/@fontsource/noto-music/files/*-400-normal.woff",
    "/node_modules/@fontsource/noto-sans-sc/files/*-400-normal.woff",
    // One whole-range file the package also ships, which unicode.json does not name: not bundled.
    "!**/noto-sans-sc-chinese-simplified-*",
  ],
  { query: "?url", import: "default", eager: true },
);

/** One family per file of a fallback typeface, named "<typeface> <range>" ("Noto Sans SC 117"). */
function fallbackTypeface(typeface: string, packageName: string): FallbackFamily[] {
  const ranges = fallbackRanges[`/node_modules/@fontsource/${packageName}/unicode.json`];
  if (!ranges) throw new Error(`The font package ${packageName} is not bundled`);
  return Object.entries(ranges).map(([key, range]) => {
    const subset = key.replace(/^\[(.*)\]$/, "$1");
    const file = (weight: number) => fallbackFiles[`/node_modules/@fontsource/${packageName}/files/${packageName}-${subset}-${weight}-normal.woff`];
    const [regular, bold] = [file(400), file(700)];
    if (!regular) throw new Error(`The font package ${packageName} has no file for ${key}`);
    return { family: `${typeface} ${subset}`, regular, ...(bold ? { bold } : {}), ranges: parseUnicodeRange(range) };
  });
}

/** The fallback families in the order they are tried: the text faces first, then symbols, music and Chinese. */
export const fallbackFamilies: readonly FallbackFamily[] = [
  ...fallbackTypeface("Noto Sans", "noto-sans"),
  ...fallbackTypeface("Noto Sans Symbols 2", "noto-sans-symbols-2"),
  ...fallbackTypeface("Noto Music", "noto-music"),
  ...fallbackTypeface("Noto Sans SC", "noto-sans-sc"),
];
