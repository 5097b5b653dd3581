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
