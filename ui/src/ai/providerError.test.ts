import { describe, expect, it } from "vitest";
import { providerError } from "./providerError";

const answer = (status: number, statusText: string, body: string | Error) => ({
  status,
  statusText,
  text: () => (body instanceof Error ? Promise.reject(body) : Promise.resolve(body)),
});

const long = "x".repeat(500);

describe("providerError", () => {
  it.each([
    ["OpenAI", 400, "Bad Request", '{"error":{"message":"m","type":"invalid_request_error"}}', "OpenAI: 400 Bad Request · m"],
    ["Ollama", 404, "Not Found", '{"error":"model \\"x\\" not found"}', 'Ollama: 404 Not Found · model "x" not found'],
    ["Claude", 401, "Unauthorized", '{"type":"error","error":{"type":"authentication_error","message":"invalid x-api-key"}}', "Claude: 401 Unauthorized · invalid x-api-key"],
    // an "error" member without a message is given as JSON text
    ["Claude", 500, "Internal Server Error", '{"error":{"type":"api_error"}}', 'Claude: 500 Internal Server Error · {"type":"api_error"}'],
    // JSON without "error": the whole text
    ["OpenAI", 429, "Too Many Requests", '{"detail":"slow down"}', 'OpenAI: 429 Too Many Requests · {"detail":"slow down"}'],
    ["Ollama", 502, "Bad Gateway", "upstream down", "Ollama: 502 Bad Gateway · upstream down"],
    ["Ollama", 500, "Internal Server Error", long, `Ollama: 500 Internal Server Error · ${"x".repeat(300)}`],
    ["OpenAI", 503, "Service Unavailable", "", "OpenAI: 503 Service Unavailable"],
    ["OpenAI", 503, "Service Unavailable", new Error("Request cancelled"), "OpenAI: 503 Service Unavailable"],
    // the cut counts characters: a four-byte character is not split
    ["Claude", 400, "Bad Request", `${"a".repeat(299)}😀😀`, `Claude: 400 Bad Request · ${"a".repeat(299)}😀`],
  ])("%s %i %s with body %j", async (name, status, statusText, body, message) => {
    const error = await providerError(name, answer(status, statusText, body));
    expect(error).toBeInstanceOf(Error);
    expect(error.message).toBe(message);
  });
});
