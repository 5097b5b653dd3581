// Reading a JSON object out of a language model's answer, which may come wrapped in a code fence
// or surrounded by prose despite being asked for JSON only.

/** The text without surrounding white space and without a leading "```" / "```json" and trailing "```". */
export function stripCodeFence(answer: string): string {
  return answer
    .trim()
    .replace(/^```(?:json)?\s*/i, "")
    .replace(/\s*```$/, "");
}

/**
 * The JSON value in an answer: the whole (unfenced) text, else the text from its first "{" to its
 * last "}"; undefined when neither parses.
 */
export function parseModelJson(answer: string): unknown {
  const text = stripCodeFence(answer);
  try {
    return JSON.parse(text);
  } catch {
    const first = text.indexOf("{");
    const last = text.lastIndexOf("}");
    if (first < 0 || last <= first) return undefined;
    try {
      return JSON.parse(text.slice(first, last + 1));
    } catch {
      return undefined;
    }
  }
}

export const isJsonRecord = (value: unknown): value is Record<string, unknown> =>
  typeof value === "object" && value !== null && !Array.isArray(value);

/** The trimmed text when the value is text and not blank. */
export const trimmedText = (value: unknown): string | undefined =>
  typeof value === "string" && value.trim() !== "" ? value.trim() : undefined;
