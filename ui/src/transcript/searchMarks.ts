// Searching a transcript: which lines match a query and which parts of a line to mark. The query
// is matched literally and without regard to case; the result is plain text runs, which the view
// renders as text, so markup in a transcript stays text.

export interface TextRun {
  text: string;
  marked: boolean;
}

/**
 * A text lower-cased one character at a time, with, for each code unit of the result, where its
 * character lies in the original. Lower-casing can lengthen a character ("İ" becomes two units),
 * and doing it per character keeps a final sigma comparable with the query's.
 */
interface Folded {
  text: string;
  from: number[];
  to: number[];
}

function fold(text: string): Folded {
  let folded = "";
  const from: number[] = [];
  const to: number[] = [];
  let offset = 0;
  for (const character of text) {
    const lower = character.toLowerCase();
    for (let i = 0; i < lower.length; i++) {
      from.push(offset);
      to.push(offset + character.length);
    }
    folded += lower;
    offset += character.length;
  }
  return { text: folded, from, to };
}

// Lower-casing a whole text equals doing it one character at a time except where a capital sigma
// takes its final form from its neighbours; only such texts need the slow way. Long transcripts
// fold every line on each search keystroke.
const CAPITAL_SIGMA = "\u03a3";

const foldText = (text: string): string => {
  if (!text.includes(CAPITAL_SIGMA)) return text.toLowerCase();
  let folded = "";
  for (const character of text) folded += character.toLowerCase();
  return folded;
};

/** Whether a line matches a query: its text contains the query, without regard to case. The query is used as given (not trimmed). */
export function matchesQuery(text: string, query: string): boolean {
  return foldText(text).includes(foldText(query));
}

/** The text cut into unmarked and marked runs, one marked run per occurrence of the query. */
export function markRuns(text: string, query: string): TextRun[] {
  const runs: TextRun[] = [];
  const needle = foldText(query);
  if (needle === "") return text === "" ? runs : [{ text, marked: false }];
  const haystack = fold(text);
  let done = 0; // end of the last run, in the original text
  let searchFrom = 0;
  for (;;) {
    const at = haystack.text.indexOf(needle, searchFrom);
    if (at < 0) break;
    const start = haystack.from[at];
    const end = haystack.to[at + needle.length - 1];
    searchFrom = at + needle.length;
    if (start < done) continue; // would share a character with the previous mark
    if (start > done) runs.push({ text: text.slice(done, start), marked: false });
    runs.push({ text: text.slice(start, end), marked: true });
    done = end;
  }
  if (done < text.length) runs.push({ text: text.slice(done), marked: false });
  return runs;
}

/** A shown line: the segment with its position in the job's full list, which edits address. */
export interface SegmentRow<S> {
  index: number;
  segment: S;
}

/** The lines to show for a query, in order; all of them for an empty query. */
export function filterSegmentRows<S extends { text: string }>(segments: readonly S[], query: string): SegmentRow<S>[] {
  const rows: SegmentRow<S>[] = [];
  const needle = foldText(query);
  segments.forEach((segment, index) => {
    if (needle === "" || foldText(segment.text).includes(needle)) rows.push({ index, segment });
  });
  return rows;
}
