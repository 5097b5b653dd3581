// Turns a rejected call's value (a text, a `{code, message}` record, or anything else) into one
// line of text for the user. The result is plain text: render it as text, never as HTML.
export function errorText(error: unknown): string {
  if (typeof error === "string") return error;
  if (error instanceof Error) return error.message;
  if (typeof error === "object" && error !== null) {
    const { code, message } = error as { code?: unknown; message?: unknown };
    if (typeof message === "string") return typeof code === "string" && code !== "" ? `${message} (${code})` : message;
  }
  try {
    return JSON.stringify(error) ?? String(error);
  } catch {
    return String(error);
  }
}

/**
 * A backend error's text in one line for a sentence on screen: its message and causes joined by
 * ": ", without the numbering of the causes and without the source location that the backend
 * appends for the logs ("cannot connect to the sound server: Connection refused").
 */
export function errorSummary(text: string): string {
  const [head] = text.split("\n\nLocation:\n");
  const [message, causes = ""] = head.split("\n\nCaused by:");
  const parts = causes
    .split("\n")
    .map((line) => line.trim().replace(/^\d+:\s*/, ""))
    .filter((line) => line !== "");
  return [message.trim(), ...parts].join(": ");
}
