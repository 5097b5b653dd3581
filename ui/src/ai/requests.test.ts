import { describe, expect, it } from "vitest";
import { claudeRequest, MissingBaseError, ollamaRequest, openaiRequest, type ProviderBases, type ProviderConnection } from "./requests";

const bases: ProviderBases = { claudeBase: "https://claude.example", openaiBase: "https://openai.example/v1" };

const connection = (fields: Partial<ProviderConnection> = {}): ProviderConnection => ({
  platform: "claude",
  model: "m-1",
  contextTokens: 4096,
  claudeApiKey: "sk-claude",
  ollamaBaseUrl: "http://127.0.0.1:11434",
  openaiBaseUrl: "http://127.0.0.1:8000/v1",
  openaiApiKey: "sk-openai",
  ...fields,
});

// A prompt whose characters JSON must escape, sent unchanged.
const PROMPT = 'Say "hi"\nñ';
const PROMPT_JSON = '"Say \\"hi\\"\\nñ"';

describe("ollama requests", () => {
  it.each([
    ["http://127.0.0.1:11434", "http://127.0.0.1:11434/api/generate"],
    ["http://127.0.0.1:11434/", "http://127.0.0.1:11434/api/generate"],
    ["http://127.0.0.1:11434//", "http://127.0.0.1:11434/api/generate"],
    ["http://host/ollama/", "http://host/ollama/api/generate"],
  ])("base %s posts to %s", (base, url) => {
    expect(ollamaRequest(connection({ ollamaBaseUrl: base }), "p", false).url).toBe(url);
  });

  it.each([
    [false, 4096, `{"model":"m-1","prompt":${PROMPT_JSON},"stream":false,"options":{"num_ctx":4096,"num_predict":1024}}`],
    [true, 65536, `{"model":"m-1","prompt":${PROMPT_JSON},"stream":true,"options":{"num_ctx":65536,"num_predict":8192}}`],
  ])("stream %s with %i context tokens", (stream, contextTokens, body) => {
    const request = ollamaRequest(connection({ contextTokens }), PROMPT, stream);
    expect(request.method).toBe("POST");
    expect(request.headers).toEqual([
      ["Content-Type", "application/json"],
      ["Origin", "http://127.0.0.1"],
    ]);
    expect(request.body).toBe(body);
  });
});

describe("OpenAI-compatible requests", () => {
  it.each([
    ["http://127.0.0.1:8000/v1", "http://127.0.0.1:8000/v1/chat/completions"],
    ["http://127.0.0.1:8000/v1///", "http://127.0.0.1:8000/v1/chat/completions"],
    ["", "https://openai.example/v1/chat/completions"],
  ])("base %j posts to %s", (base, url) => {
    expect(openaiRequest(connection({ openaiBaseUrl: base }), "p", false, bases).url).toBe(url);
  });

  it.each([
    ["sk-openai", [["Content-Type", "application/json"], ["Authorization", "Bearer sk-openai"]]],
    ["", [["Content-Type", "application/json"]]],
  ])("key %j sends headers %j", (openaiApiKey, headers) => {
    expect(openaiRequest(connection({ openaiApiKey }), "p", false, bases).headers).toEqual(headers);
  });

  it.each([
    [false, 4096, `{"model":"m-1","max_tokens":1024,"stream":false,"messages":[{"role":"user","content":${PROMPT_JSON}}]}`],
    [true, 1048576, `{"model":"m-1","max_tokens":8192,"stream":true,"messages":[{"role":"user","content":${PROMPT_JSON}}]}`],
  ])("stream %s with %i context tokens", (stream, contextTokens, body) => {
    const request = openaiRequest(connection({ contextTokens }), PROMPT, stream, bases);
    expect(request.method).toBe("POST");
    expect(request.body).toBe(body);
  });

  it("needs the deployment's public base only when the connection names none", () => {
    const unset = { ...bases, openaiBase: null };
    expect(() => openaiRequest(connection({ openaiBaseUrl: "" }), "p", false, unset)).toThrow(
      new MissingBaseError("LEXORA_OPENAI_BASE"),
    );
    expect(openaiRequest(connection(), "p", false, unset).url).toBe("http://127.0.0.1:8000/v1/chat/completions");
  });
});

describe("Anthropic requests", () => {
  it("posts to the deployment's base with the headers in order", () => {
    const request = claudeRequest(connection({ model: "" }), PROMPT, true, { ...bases, claudeBase: "https://claude.example/" });
    expect(request.method).toBe("POST");
    expect(request.url).toBe("https://claude.example/v1/messages");
    expect(request.headers).toEqual([
      ["Origin", ""],
      ["Referer", ""],
      ["X-API-Key", "sk-claude"],
      ["anthropic-version", "2023-06-01"],
      ["Content-Type", "application/json"],
    ]);
    // an empty model name is sent empty
    expect(request.body).toBe(`{"model":"","max_tokens":1024,"stream":true,"messages":[{"role":"user","content":${PROMPT_JSON}}]}`);
  });

  it("sends an empty key as it is and fails clearly without a base", () => {
    expect(claudeRequest(connection({ claudeApiKey: "" }), "p", false, bases).headers[2]).toEqual(["X-API-Key", ""]);
    expect(() => claudeRequest(connection(), "p", false, { ...bases, claudeBase: null })).toThrow(
      "The deployment setting LEXORA_CLAUDE_BASE is not set",
    );
  });
});
