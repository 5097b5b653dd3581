// The addresses of the link panel: which pieces of a typed or pasted text are links, the list of
// added links and what a download takes. A link is any piece of the text between whitespace: the
// download tool itself judges what it can fetch, and its error tells the user when it cannot (the
// backend hands it the link after "--", so no piece can become one of its options). Links are kept
// exactly as typed and only ever shown as text.

/** The whitespace-separated pieces of a text (spaces, tabs, new lines), each once, in order of first appearance. */
export function parseLinks(text: string): string[] {
  const links: string[] = [];
  for (const piece of text.split(/\s+/)) if (piece !== "" && !links.includes(piece)) links.push(piece);
  return links;
}

/** The list with the new links appended, those already in it left out. */
export function addLinks(list: readonly string[], links: readonly string[]): string[] {
  const result = [...list];
  for (const link of links) if (!result.includes(link)) result.push(link);
  return result;
}

export interface LinkPanelText {
  list: string[];
  field: string;
}

/** Moves the links of `text` into the list and clears the field; a text without links changes nothing. */
export function queueLinksFromText(list: readonly string[], text: string): LinkPanelText {
  const links = parseLinks(text);
  if (links.length === 0) return { list: [...list], field: text };
  return { list: addLinks(list, links), field: "" };
}

/**
 * A paste of two or more links goes to the list at once, together with what the field held
 * (queue the field's text and the pasted text as one); a shorter paste is an ordinary paste.
 */
export function pasteAddsToList(pasted: string): boolean {
  return parseLinks(pasted).length >= 2;
}

/** What a download takes: the added links, then the field's links, each once. */
export function pendingLinks(list: readonly string[], field: string): string[] {
  return addLinks(list, parseLinks(field));
}

/**
 * The percentage shown for the current link after a progress event: the value rounded up; it
 * replaces none or 0 and otherwise only a smaller one, so it never goes back within one link.
 */
export function nextDownloadPercent(shown: number | null, value: unknown): number | null {
  if (typeof value !== "number" || !Number.isFinite(value)) return shown;
  const percent = Math.ceil(value);
  return shown === null || shown === 0 || percent > shown ? percent : shown;
}

/** The error dialog's log when every link failed: each link over its error, a blank line between. */
export function failedLinksLog(failures: ReadonlyArray<{ url: string; error: string }>): string {
  return failures.map(({ url, error }) => `${url}\n${error}`).join("\n\n");
}
