// Streamed answers of the language-model providers: the body cut into lines, and what each
// line of a provider's stream form contributes to the answer.

/** A body read chunk by chunk: the next bytes, or null at its end. */
export type ReadChunk = () => Promise<Uint8Array | null>;

/**
 * Hands every line of a body to `onLine` as it completes. The bytes are decoded as UTF-8 across
 * chunk borders, so a character or a line split between two chunks arrives whole; a line loses
 * its line feed and one carriage return before it. What follows the last line feed is handed
 * over unchanged at the end when it is not empty.
 */
export async function readStreamLines(read: ReadChunk, onLine: (line: string) => void): Promise<void> {
  const decoder = new TextDecoder();
  let buffer = "";
  const handOverLines = () => {
    for (let end = buffer.indexOf("\n"); end !== -1; end = buffer.indexOf("\n")) {
      const line = buffer.slice(0, end);
      buffer = buffer.slice(end + 1);
      onLine(line.endsWith("\r") ? line.slice(0, -1) : line);
    }
  };
  for (let chunk = await read(); chunk !== null; chunk = await read()) {
    buffer += decoder.decode(chunk, { stream: true });
    handOverLines();
  }
  buffer += decoder.decode();
  handOverLines(); // the decoder's flush can only add a replacement character, never a line feed
  if (buffer !== "") onLine(buffer);
}

function parseJson(text: string): unknown {
  try {
    return JSON.parse(text);
  } catch {
    return undefined;
  }
}

/** The member at a path of objects and array indexes, or undefined. */
export function memberAt(value: unknown, path: ReadonlyArray<string | number>): unknown {
  let current = value;
  for (const key of path) {
    if (current === null || typeof current !== "object") return undefined;
    current = (current as Record<string | number, unknown>)[key];
  }
  return current;
}

const textAt = (value: unknown, path: ReadonlyArray<string | number>): string => {
  const member = memberAt(value, path);
  return typeof member === "string" ? member : "";
};

/** The payload of a server-sent event "data:" line, trimmed; null for any other line. */
function sseData(line: string): string | null {
  return line.startsWith("data:") ? line.slice("data:".length).trim() : null;
}

/** Ollama: one JSON object per line, its "response" is the piece. */
export function ollamaPiece(line: string): string {
  if (line.trim() === "") return "";
  return textAt(parseJson(line), ["response"]);
}

/**
 * OpenAI-compatible: "data:" lines with choices[0].delta.content. "[DONE]" gives none, and the
 * reading goes on: the answer ends with the body, so a data line after it still counts.
 */
export function openaiPiece(line: string): string {
  const data = sseData(line);
  if (data === null || data === "[DONE]") return "";
  return textAt(parseJson(data), ["choices", 0, "delta", "content"]);
}

/** Anthropic: "data:" lines; only "content_block_delta" events carry text, in delta.text. */
export function claudePiece(line: string): string {
  const data = sseData(line);
  if (data === null) return "";
  const event = parseJson(data);
  if (memberAt(event, ["type"]) !== "content_block_delta") return "";
  return textAt(event, ["delta", "text"]);
}

/** The text of a provider's "error" member: its message when it is an object, else itself. */
function errorMessage(error: unknown): string | null {
  if (error === undefined || error === null) return null;
  const message = memberAt(error, ["message"]);
  if (typeof message === "string") return message;
  return typeof error === "string" ? error : JSON.stringify(error);
}

/**
 * The provider's error reported inside a stream, or null when the line is none. A stream that
 * breaks off this way is a failed request, not a shorter answer.
 */
export function ollamaStreamError(line: string): string | null {
  if (line.trim() === "") return null;
  return errorMessage(memberAt(parseJson(line), ["error"]));
}

export function openaiStreamError(line: string): string | null {
  const data = sseData(line);
  if (data === null || data === "[DONE]") return null;
  return errorMessage(memberAt(parseJson(data), ["error"]));
}

/** Anthropic: an event of type "error" (sent, for example, when the API is overloaded mid-answer). */
export function claudeStreamError(line: string): string | null {
  const data = sseData(line);
  if (data === null) return null;
  const event = parseJson(data);
  return memberAt(event, ["type"]) === "error" ? (errorMessage(memberAt(event, ["error"])) ?? "error") : null;
}
