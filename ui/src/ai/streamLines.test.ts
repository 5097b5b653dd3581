import { describe, expect, it } from "vitest";
import {
  claudePiece,
  claudeStreamError,
  ollamaPiece,
  ollamaStreamError,
  openaiPiece,
  openaiStreamError,
  readStreamLines,
} from "./streamLines";
import { chunksAt, reader } from "./testing";

async function lines(chunks: Uint8Array[]): Promise<string[]> {
  const seen: string[] = [];
  await readStreamLines(reader(chunks), (line) => seen.push(line));
  return seen;
}

describe("readStreamLines", () => {
  // "ñ" is two bytes and "😀" four: offsets 1 and 3 fall inside them.
  it.each([
    ["one chunk, LF", chunksAt("a\nb\n"), ["a", "b"]],
    ["CRLF loses the CR", chunksAt("a\r\nb\r\n"), ["a", "b"]],
    ["only one CR is removed", chunksAt("a\r\r\n"), ["a\r"]],
    ["a line split across chunks", chunksAt("data: hello\n", 3), ["data: hello"]],
    ["split inside \"data:\"", chunksAt('data: {"x":1}\ndata: 2\n', 2, 16), ['data: {"x":1}', "data: 2"]],
    ["split between CR and LF", chunksAt("a\r\nb\n", 2), ["a", "b"]],
    ["split inside a two-byte character", chunksAt("ñ\n", 1), ["ñ"]],
    ["split inside a four-byte character, byte by byte", chunksAt("x😀y\n", 1, 2, 3, 4), ["x😀y"]],
    ["blank lines are handed over", chunksAt("a\n\nb\n"), ["a", "", "b"]],
    ["a last line without LF keeps its CR", chunksAt("a\nb\r", 3), ["a", "b\r"]],
    ["nothing after the last LF", chunksAt("a\n"), ["a"]],
    ["an empty body", [], []],
    ["empty chunks in between", [new Uint8Array(0), ...chunksAt("a\nb", 1), new Uint8Array(0)], ["a", "b"]],
    ["a character cut off at the end becomes U+FFFD", chunksAt("a\nñ").map((c, i) => (i === 0 ? c.slice(0, 3) : c)), ["a", "\ufffd"]],
  ])("%s", async (_, chunks, expected) => {
    expect(await lines(chunks)).toEqual(expected);
  });
});

describe("stream forms", () => {
  it.each([
    ['{"response":"Hel","done":false}', "Hel"],
    ['{"response":"","done":true}', ""],
    ["   ", ""],
    ['{"response":"x"', ""],
    ['{"response":7}', ""],
  ])("ollama %j gives %j", (line, piece) => expect(ollamaPiece(line)).toBe(piece));

  it.each([
    ['data: {"choices":[{"delta":{"content":"Hi"}}]}', "Hi"],
    ['data:{"choices":[{"delta":{"content":"Hi"}}]}  ', "Hi"],
    ['data: {"choices":[{"delta":{"role":"assistant"}}]}', ""],
    ["data: [DONE]", ""],
    ["data: not json", ""],
    ['event: {"choices":[{"delta":{"content":"Hi"}}]}', ""],
    [': comment', ""],
  ])("openai %j gives %j", (line, piece) => expect(openaiPiece(line)).toBe(piece));

  it.each([
    ['data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"Hi"}}', "Hi"],
    ['data: {"type":"message_start","message":{"content":[{"text":"no"}]}}', ""],
    ['data: {"type":"content_block_delta","delta":{"type":"input_json_delta","partial_json":"{"}}', ""],
    ["event: content_block_delta", ""],
    ['data: {"type":"error","error":{"message":"overloaded"}}', ""],
    ["data: {", ""],
  ])("claude %j gives %j", (line, piece) => expect(claudePiece(line)).toBe(piece));

  it.each([
    ["ollama", '{"error":"model crashed"}', "model crashed"],
    ["ollama", '{"response":"error"}', null],
    ["ollama", "not json", null],
    ["openai", 'data: {"error":{"message":"overloaded","type":"server_error"}}', "overloaded"],
    ["openai", 'data: {"error":"busy"}', "busy"],
    ["openai", 'data: {"choices":[{"delta":{"content":"error"}}]}', null],
    ["openai", "data: [DONE]", null],
    ["claude", 'data: {"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}}', "Overloaded"],
    ["claude", "event: error", null],
    ["claude", 'data: {"type":"content_block_delta","delta":{"text":"error"}}', null],
  ] as const)("%s finds in %j the error %j", (dialect, line, error) => {
    const streamError = { ollama: ollamaStreamError, openai: openaiStreamError, claude: claudeStreamError }[dialect];
    expect(streamError(line)).toBe(error);
  });
});
