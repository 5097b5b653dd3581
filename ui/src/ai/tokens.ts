// Token arithmetic shared by every language-model request: the answer limit sent with each
// request and the input budget by which long transcripts are cut into parts. A token is counted
// as four UTF-8 bytes, and 1024 tokens are held back for the prompt's own text.

const MAX_ANSWER_TOKENS = 8192;
const RESERVED_TOKENS = 1024;
const BYTES_PER_TOKEN = 4;

/** The answer limit of a model with this context window: a quarter of it, 1..8192. */
export function maxOutputTokens(contextTokens: number): number {
  return Math.max(1, Math.min(MAX_ANSWER_TOKENS, Math.floor(contextTokens / 4)));
}

/** The UTF-8 size that a request's input may take, given the model's context window. */
export function inputBudgetBytes(contextTokens: number): number {
  return Math.max(1, contextTokens - maxOutputTokens(contextTokens) - RESERVED_TOKENS) * BYTES_PER_TOKEN;
}

/** The length of a text in UTF-8 bytes, counted per code point (a lone surrogate counts 3, as encoded). */
export function utf8Length(text: string): number {
  let bytes = 0;
  for (const ch of text) {
    const cp = ch.codePointAt(0)!;
    bytes += cp <= 0x7f ? 1 : cp <= 0x7ff ? 2 : cp <= 0xffff ? 3 : 4;
  }
  return bytes;
}
