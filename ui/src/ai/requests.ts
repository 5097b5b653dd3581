// The HTTP requests of the three language-model providers: address, headers in order and the
// compact JSON body with its members in a fixed order.
import type { AiConnection } from "../settings/aiSettings";
import type { HttpRequest } from "../shell/httpStream";
import { maxOutputTokens } from "./tokens";
import { DEPLOYMENT_SETTING_NAMES } from "../shell/deployment";

/** The addresses that come from the deployment rather than the settings (null: not set). */
export interface ProviderBases {
  /** The Anthropic API base, before "/v1/messages". */
  claudeBase: string | null;
  /** The public OpenAI-compatible v1 base, used when the connection names none. */
  openaiBase: string | null;
}

/** The fields of the connection record that the requests read. */
export type ProviderConnection = Pick<
  AiConnection,
  "model" | "contextTokens" | "claudeApiKey" | "ollamaBaseUrl" | "openaiBaseUrl" | "openaiApiKey"
> & { platform: string };

/** Ollama refuses requests from foreign origins; the loopback origin is always allowed. */
export const OLLAMA_ORIGIN = "http://127.0.0.1";
export const ANTHROPIC_VERSION = "2023-06-01";

/** A deployment setting that a request needs but the deployment leaves unset. */
export class MissingBaseError extends Error {
  constructor(settingName: string) {
    super(`The deployment setting ${settingName} is not set`);
    this.name = "MissingBaseError";
  }
}

const withoutTrailingSlashes = (url: string) => url.replace(/\/+$/, "");

const post = (url: string, headers: Array<[string, string]>, body: unknown): HttpRequest => ({
  method: "POST",
  url,
  headers,
  body: JSON.stringify(body),
});

export function ollamaRequest(connection: ProviderConnection, prompt: string, stream: boolean): HttpRequest {
  return post(
    `${withoutTrailingSlashes(connection.ollamaBaseUrl)}/api/generate`,
    [
      ["Content-Type", "application/json"],
      ["Origin", OLLAMA_ORIGIN],
    ],
    {
      model: connection.model,
      prompt,
      stream,
      options: { num_ctx: connection.contextTokens, num_predict: maxOutputTokens(connection.contextTokens) },
    },
  );
}

const chatBody = (connection: ProviderConnection, prompt: string, stream: boolean) => ({
  model: connection.model,
  max_tokens: maxOutputTokens(connection.contextTokens),
  stream,
  messages: [{ role: "user", content: prompt }],
});

export function openaiRequest(connection: ProviderConnection, prompt: string, stream: boolean, bases: ProviderBases): HttpRequest {
  let base = connection.openaiBaseUrl;
  if (base === "") {
    if (bases.openaiBase === null) throw new MissingBaseError(DEPLOYMENT_SETTING_NAMES.openaiBase);
    base = bases.openaiBase;
  }
  const headers: Array<[string, string]> = [["Content-Type", "application/json"]];
  if (connection.openaiApiKey !== "") headers.push(["Authorization", `Bearer ${connection.openaiApiKey}`]);
  return post(`${withoutTrailingSlashes(base)}/chat/completions`, headers, chatBody(connection, prompt, stream));
}

export function claudeRequest(connection: ProviderConnection, prompt: string, stream: boolean, bases: ProviderBases): HttpRequest {
  if (bases.claudeBase === null) throw new MissingBaseError(DEPLOYMENT_SETTING_NAMES.claudeBase);
  return post(
    `${withoutTrailingSlashes(bases.claudeBase)}/v1/messages`,
    [
      // Empty: the shell then sends neither, so the API does not take the call for a browser's.
      ["Origin", ""],
      ["Referer", ""],
      ["X-API-Key", connection.claudeApiKey],
      ["anthropic-version", ANTHROPIC_VERSION],
      ["Content-Type", "application/json"],
    ],
    chatBody(connection, prompt, stream),
  );
}
