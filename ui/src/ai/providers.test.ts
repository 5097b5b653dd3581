import { describe, expect, it } from "vitest";
import { RequestCancelled } from "../shell/httpStream";
import { CONNECTION_TEST_PROMPT, createLlmProvider, testConnection, type ProviderConnection } from "./providers";
import { chunksAt, fakeTransport, type ScriptedAnswer } from "./testing";

const bases = { claudeBase: "https://claude.example", openaiBase: "https://openai.example/v1" };

const connection = (platform: string): ProviderConnection => ({
  platform,
  model: "m",
  contextTokens: 65536,
  claudeApiKey: "ck",
  ollamaBaseUrl: "http://127.0.0.1:11434/",
  openaiBaseUrl: "",
  openaiApiKey: "",
});

function client(platform: string, ...answers: ScriptedAnswer[]) {
  const transport = fakeTransport(...answers);
  return { provider: createLlmProvider(connection(platform), { transport, bases }), transport };
}

describe("createLlmProvider", () => {
  it.each([
    ["ollama", "http://127.0.0.1:11434/api/generate"],
    ["openai", "https://openai.example/v1/chat/completions"],
    ["claude", "https://claude.example/v1/messages"],
    ["mistral", "https://claude.example/v1/messages"],
    ["", "https://claude.example/v1/messages"],
  ])("platform %j talks to %s", async (platform, url) => {
    const { provider, transport } = client(platform, { body: "{}" });
    await provider.ask("p");
    expect(transport.requests.map((r) => r.url)).toEqual([url]);
  });
});

describe("ask", () => {
  it.each([
    ["claude", '{"content":[{"type":"text","text":"Answer"}]}', "Answer"],
    ["claude", '{"content":[]}', ""],
    ["ollama", '{"model":"m","response":"Answer","done":true}', "Answer"],
    ["ollama", '{"done":true}', ""],
    ["openai", '{"choices":[{"message":{"role":"assistant","content":"Answer"}}]}', "Answer"],
    ["openai", '{"choices":[{"message":{"content":null}}]}', ""],
  ])("%s answer %s gives %j", async (platform, body, text) => {
    const { provider, transport } = client(platform, { body });
    expect(await provider.ask("p")).toBe(text);
    expect(JSON.parse(transport.requests[0].body!).stream).toBe(false);
  });

  it("rejects with the JSON reader's message when the answer is not JSON", async () => {
    const { provider } = client("openai", { body: "<html>" });
    await expect(provider.ask("p")).rejects.toThrow(SyntaxError);
  });

  it("rejects with the provider's error text when the status is not a success", async () => {
    const { provider } = client("claude", {
      status: 401,
      statusText: "Unauthorized",
      body: '{"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}}',
    });
    await expect(provider.ask("p")).rejects.toThrow("Claude: 401 Unauthorized · invalid x-api-key");
  });

  it("passes the transport's failure on unchanged", async () => {
    const failure = new Error("error sending request for url (http://127.0.0.1:1/api/generate): Couldn't connect to server");
    const { provider } = client("ollama", { failure });
    await expect(provider.ask("p")).rejects.toBe(failure);
  });
});

const openaiData = (content: string) => `data: {"choices":[{"delta":{"content":${JSON.stringify(content)}}}]}`;
const claudeDelta = (text: string) => `data: {"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":${JSON.stringify(text)}}}`;

describe("stream", () => {
  it.each([
    {
      name: "ollama lines split inside a line and inside two characters",
      platform: "ollama",
      body: '{"response":"Buen"}\n{"response":""}\nnot json\n\n{"response":"os días ñ"}\n{"response":"","done":true}',
      cuts: [25, 64, 69],
      pieces: ["Buen", "os días ñ"],
    },
    {
      name: "openai with CRLF split between CR and LF, a comment, and data after [DONE] that still counts",
      platform: "openai",
      body: `: ping\r\n${openaiData("Hel")}\r\n\r\n${openaiData("")}\r\n${openaiData("lo")}\r\ndata: [DONE]\r\n${openaiData("!")}\r\n`,
      cuts: [11, 56, 161],
      pieces: ["Hel", "lo", "!"],
    },
    {
      name: "claude with other events around two deltas, split inside \"data:\" and a character",
      platform: "claude",
      body: [
        "event: message_start",
        'data: {"type":"message_start","message":{"content":[]}}',
        'data: {"type":"content_block_start","index":0,"content_block":{"type":"text","text":""}}',
        claudeDelta("Hola "),
        "data: {\"type\":\"ping\"}",
        claudeDelta("😀"),
        'data: {"type":"content_block_stop","index":0}',
        'data: {"type":"message_stop"}',
        "",
      ].join("\n"),
      cuts: [168, 365, 366],
      pieces: ["Hola ", "😀"],
    },
  ])("$name", async ({ platform, body, cuts, pieces }) => {
    const { provider, transport } = client(platform, { body: chunksAt(body, ...cuts) });
    const seen: string[] = [];
    expect(await provider.stream("p", (piece) => seen.push(piece))).toBe(pieces.join(""));
    expect(seen).toEqual(pieces);
    expect(JSON.parse(transport.requests[0].body!).stream).toBe(true);
  });

  it("reads past [DONE] to the body's end", async () => {
    const body = `${openaiData("a")}\ndata: [DONE]\n${openaiData("b")}\n`;
    const { provider, transport } = client("openai", { body: chunksAt(body, 50, body.length - 2) });
    expect(await provider.stream("p", () => {})).toBe("ab");
    expect(transport.bodiesCancelled).toBe(0);
  });

  it.each([
    ["claude", `${claudeDelta("Hal")}\nevent: error\ndata: {"type":"error","error":{"type":"overloaded_error","message":"Overloaded"}}\n${claudeDelta("f")}\n`, "Claude: Overloaded"],
    ["ollama", '{"response":"Hal"}\n{"error":"an error was encountered while running the model"}\n{"response":"f"}\n', "Ollama: an error was encountered while running the model"],
    ["openai", `${openaiData("Hal")}\ndata: {"error":{"message":"The server had an error","type":"server_error"}}\n${openaiData("f")}\n`, "OpenAI: The server had an error"],
  ])("%s: an error the provider reports mid-stream fails the request with its message", async (platform, body, message) => {
    const { provider, transport } = client(platform, { body: chunksAt(body, 30, new TextEncoder().encode(body).length - 2) });
    const seen: string[] = [];
    await expect(provider.stream("p", (piece) => seen.push(piece))).rejects.toThrow(message);
    expect(seen).toEqual(["Hal"]);
    expect(transport.bodiesCancelled).toBe(1);
  });

  it("stops the body when the caller's callback throws", async () => {
    const { provider, transport } = client("ollama", { body: chunksAt('{"response":"a"}\n{"response":"b"}\n', 17) });
    const failure = new Error("view gone");
    await expect(provider.stream("p", () => { throw failure; })).rejects.toBe(failure);
    expect(transport.bodiesCancelled).toBe(1);
  });

  it("resolves to \"\" when no piece arrives", async () => {
    const { provider } = client("openai", { body: "data: [DONE]\n" });
    expect(await provider.stream("p", () => {})).toBe("");
  });

  it("rejects before reading any piece when the status is not a success", async () => {
    const { provider } = client("ollama", { status: 404, statusText: "Not Found", body: '{"error":"model \\"m\\" not found"}' });
    const seen: string[] = [];
    await expect(provider.stream("p", (piece) => seen.push(piece))).rejects.toThrow('Ollama: 404 Not Found · model "m" not found');
    expect(seen).toEqual([]);
  });
});

describe("cancellation", () => {
  it("cancels a stream whose server stopped answering; delivered pieces stay delivered", async () => {
    const { provider } = client("ollama", { body: chunksAt('{"response":"a"}\n{"response":"b"}\n', 17), hangAfter: 1 });
    const controller = new AbortController();
    const seen: string[] = [];
    let firstPiece!: () => void;
    const pieceSeen = new Promise<void>((resolve) => (firstPiece = resolve));
    const answer = provider.stream("p", (piece) => {
      seen.push(piece);
      firstPiece();
    }, { signal: controller.signal });
    await pieceSeen;
    controller.abort();
    await expect(answer).rejects.toBeInstanceOf(RequestCancelled);
    expect(seen).toEqual(["a"]);
  });

  it("cancels an ask that was cancelled before it was sent", async () => {
    const { provider } = client("openai", { body: '{"choices":[{"message":{"content":"x"}}]}' });
    const controller = new AbortController();
    controller.abort();
    await expect(provider.ask("p", { signal: controller.signal })).rejects.toThrow("Request cancelled");
  });
});

describe("testConnection", () => {
  const clock = (...times: number[]) => () => times.shift()!;

  it.each([
    ['{"content":[{"type":"text","text":"OK"}]}'],
    ['{"content":[{"type":"text","text":"Sure, here you go"}]}'],
    ['{"content":[]}'],
  ])("succeeds for any successful answer (%s)", async (body) => {
    const transport = fakeTransport({ body });
    const result = await testConnection(connection("claude"), { transport, bases }, { now: clock(1000, 1123.6) });
    expect(result).toEqual({ ok: true, ms: 124 });
    expect(JSON.parse(transport.requests[0].body!).messages[0].content).toBe(CONNECTION_TEST_PROMPT);
  });

  it.each([
    [{ status: 401, statusText: "Unauthorized", body: '{"error":{"message":"bad key"}}' }, "Claude: 401 Unauthorized · bad key"],
    [{ failure: new Error("error sending request: Could not resolve host") }, "error sending request: Could not resolve host"],
    [{ body: "not json" }, expect.stringContaining("JSON")],
  ])("reports a failure with its text", async (answer, error) => {
    const result = await testConnection(connection("claude"), { transport: fakeTransport(answer), bases });
    expect(result).toEqual({ ok: false, error });
  });

  it("reports a missing deployment base", async () => {
    const result = await testConnection(connection("claude"), { transport: fakeTransport(), bases: { ...bases, claudeBase: null } });
    expect(result).toEqual({ ok: false, error: "The deployment setting LEXORA_CLAUDE_BASE is not set" });
  });
});
