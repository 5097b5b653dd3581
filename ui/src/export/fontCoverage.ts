// Which font faces a document's text needs, and which of its characters no face can draw.
// A face declares the characters it is meant for as a CSS unicode-range; whether it really holds a
// glyph is known only once its file is loaded, so the choice asks the loaded face in the end.

/** Inclusive code point ranges, as parsed from "U+0000-00FF,U+0131,U+4E??". */
export type CodePointRanges = ReadonlyArray<readonly [number, number]>;

/** The ranges of a CSS unicode-range value (single points, spans and "?" wildcards). */
export function parseUnicodeRange(value: string): CodePointRanges {
  return value
    .split(",")
    .map((part) => part.trim().replace(/^U\+/i, ""))
    .filter((part) => part !== "")
    .map((part) => {
      const [first, last = first] = part.split("-");
      if (first.includes("?")) return [parseInt(first.replace(/\?/g, "0"), 16), parseInt(first.replace(/\?/g, "F"), 16)] as const;
      return [parseInt(first, 16), parseInt(last, 16)] as const;
    });
}

export function rangesInclude(ranges: CodePointRanges, codePoint: number): boolean {
  return ranges.some(([first, last]) => codePoint >= first && codePoint <= last);
}

// Spaces, line breaks and other controls and format characters draw nothing: no glyph is asked of them.
const DRAWS_NOTHING = /[\p{Cc}\p{Cf}\p{Z}\u180b-\u180f\ufe00-\ufe0f\u{e0100}-\u{e01ef}]/u;

/** The distinct code points of the texts that need a glyph, in the order they first appear. */
export function codePointsToDraw(texts: Iterable<string>): number[] {
  const seen = new Set<number>();
  for (const text of texts) {
    for (const character of text) {
      if (!DRAWS_NOTHING.test(character)) seen.add(character.codePointAt(0)!);
    }
  }
  return [...seen];
}

export interface CoverageFace {
  /** The characters the face is meant for; a face is loaded only when one of them is needed. */
  ranges: CodePointRanges;
}

export interface FaceChoice<Face> {
  /** The faces to draw with, in the order given: those that hold a glyph the others before them lack. */
  faces: Face[];
  /** Code points that no face holds. */
  undrawable: number[];
}

/**
 * Picks, in order, the faces that draw the code points. `primary` faces are always used (the
 * document's own typeface); a `fallback` face is loaded (`glyphsOf`) only when its ranges name a
 * code point that the faces before it lack, and kept only when it really holds one of them.
 */
export async function chooseFaces<Face, Fallback extends Face & CoverageFace>(
  codePoints: readonly number[],
  primary: readonly Face[],
  fallback: readonly Fallback[],
  glyphsOf: (face: Face) => Promise<(codePoint: number) => boolean>,
): Promise<FaceChoice<Face>> {
  let missing = [...codePoints];
  for (const face of primary) {
    const holds = await glyphsOf(face);
    missing = missing.filter((codePoint) => !holds(codePoint));
  }
  const chosen: Face[] = [...primary];
  for (const face of fallback) {
    if (!missing.some((codePoint) => rangesInclude(face.ranges, codePoint))) continue;
    const holds = await glyphsOf(face);
    const left = missing.filter((codePoint) => !holds(codePoint));
    if (left.length < missing.length) chosen.push(face);
    missing = left;
  }
  return { faces: chosen, undrawable: missing };
}

/** The text without the given code points. */
export function withoutCodePoints(text: string, leftOut: ReadonlySet<number>): string {
  if (leftOut.size === 0) return text;
  let kept = "";
  for (const character of text) if (!leftOut.has(character.codePointAt(0)!)) kept += character;
  return kept;
}
