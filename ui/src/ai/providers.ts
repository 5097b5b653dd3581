// The language-model clients: one interface, `LlmProvider`, over the Anthropic Messages API
// ("claude"), an Ollama server's generate API ("ollama") and any OpenAI-compatible chat
// completions API ("openai"). A client holds only its connection record; build a new one when
// the record changes. Requests go through the shell's HTTP client; the page talks to the
// provider itself.
import { defaultModel } from "../settings/aiSettings";
import { errorText } from "../shell/errors";
import { getDeploymentSettings } from "../shell/deployment";
import { shellHttpTransport, type HttpRequest, type HttpResponse, type HttpTransport } from "../shell/httpStream";
import { providerError } from "./providerError";
import { claudeRequest, ollamaRequest, openaiRequest, type ProviderBases, type ProviderConnection } from "./requests";
import {
  claudePiece,
  claudeStreamError,
  memberAt,
  ollamaPiece,
  ollamaStreamError,
  openaiPiece,
  openaiStreamError,
  readStreamLines,
} from "./streamLines";

export { defaultModel };
export { maxOutputTokens, inputBudgetBytes, utf8Length } from "./tokens";
export { readStreamLines } from "./streamLines";
export { providerError } from "./providerError";
export type { ProviderBases, ProviderConnection } from "./requests";

export interface RequestOptions {
  /** Cancels the request (also while its answer streams): the call rejects with RequestCancelled. */
  signal?: AbortSignal;
}

export interface LlmProvider {
  /** Sends the prompt in one request and resolves to the answer's text ("" when it has none). */
  ask(prompt: string, options?: RequestOptions): Promise<string>;
  /**
   * Sends the prompt as a streaming request, calls `onPiece` with every non-empty piece of the
   * answer as it arrives and resolves to all pieces joined when the body ends.
   */
  stream(prompt: string, onPiece: (piece: string) => void, options?: RequestOptions): Promise<string>;
}

/** What a client needs besides its connection: a transport and the deployment's bases. */
export interface ProviderContext {
  transport: HttpTransport;
  bases: ProviderBases;
}

interface Dialect {
  /** Named in every error text. */
  name: string;
  request(connection: ProviderConnection, prompt: string, stream: boolean, bases: ProviderBases): HttpRequest;
  /** Where a non-streamed answer keeps its text. */
  answerPath: ReadonlyArray<string | number>;
  /** What one line of a streamed answer contributes. */
  piece(line: string): string;
  /** The provider's error reported by one line of a stream, or null. */
  streamError(line: string): string | null;
}

const dialects: Record<"claude" | "ollama" | "openai", Dialect> = {
  claude: { name: "Claude", request: claudeRequest, answerPath: ["content", 0, "text"], piece: claudePiece, streamError: claudeStreamError },
  ollama: { name: "Ollama", request: ollamaRequest, answerPath: ["response"], piece: ollamaPiece, streamError: ollamaStreamError },
  openai: {
    name: "OpenAI",
    request: openaiRequest,
    answerPath: ["choices", 0, "message", "content"],
    piece: openaiPiece,
    streamError: openaiStreamError,
  },
};

const dialectOf = (platform: string): Dialect =>
  platform === "ollama" ? dialects.ollama : platform === "openai" ? dialects.openai : dialects.claude;

/** Sends the request; a status outside 200..299 rejects with the provider's error text. */
async function send(dialect: Dialect, request: HttpRequest, context: ProviderContext, options: RequestOptions): Promise<HttpResponse> {
  const response = await context.transport(request, options.signal);
  if (response.status < 200 || response.status > 299) throw await providerError(dialect.name, response);
  return response;
}

/** The client for a connection: "ollama", "openai", and the Anthropic one for any other platform. */
export function createLlmProvider(connection: ProviderConnection, context: ProviderContext): LlmProvider {
  const dialect = dialectOf(connection.platform);
  return {
    async ask(prompt, options = {}) {
      const request = dialect.request(connection, prompt, false, context.bases);
      const response = await send(dialect, request, context, options);
      const answer = JSON.parse(await response.text()) as unknown;
      const text = memberAt(answer, dialect.answerPath);
      return typeof text === "string" ? text : "";
    },
    async stream(prompt, onPiece, options = {}) {
      const request = dialect.request(connection, prompt, true, context.bases);
      const response = await send(dialect, request, context, options);
      let text = "";
      try {
        await readStreamLines(response.read, (line) => {
          const failure = dialect.streamError(line);
          if (failure !== null) throw new Error(`${dialect.name}: ${failure}`);
          const piece = dialect.piece(line);
          if (piece === "") return;
          text += piece;
          onPiece(piece);
        });
      } catch (error) {
        // Frees the shell's transfer: the provider failed or the caller's callback threw.
        await response.cancel();
        throw error;
      }
      return text;
    },
  };
}

/** The context of the running application: the shell's HTTP client and the deployment's bases. */
export async function shellProviderContext(): Promise<ProviderContext> {
  const { claudeBase, openaiBase } = await getDeploymentSettings();
  return { transport: shellHttpTransport(), bases: { claudeBase, openaiBase } };
}

export const CONNECTION_TEST_PROMPT = "Reply with the single word OK.";

export type ConnectionTestResult = { ok: true; ms: number } | { ok: false; error: string };

/**
 * One short request; any successful answer counts, whatever it says. Without a context it goes
 * through the shell with the deployment's bases.
 */
export async function testConnection(
  connection: ProviderConnection,
  context?: ProviderContext,
  options: RequestOptions & { now?: () => number } = {},
): Promise<ConnectionTestResult> {
  const now = options.now ?? (() => performance.now());
  try {
    const provider = createLlmProvider(connection, context ?? (await shellProviderContext()));
    const started = now();
    await provider.ask(CONNECTION_TEST_PROMPT, { signal: options.signal });
    return { ok: true, ms: Math.round(now() - started) };
  } catch (error) {
    return { ok: false, error: errorText(error) };
  }
}
