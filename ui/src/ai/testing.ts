// Test helpers of the language-model clients: bodies cut into chunks at chosen bytes, and a fake
// HTTP transport that records what it is asked and answers from a script.
import type { HttpRequest, HttpResponse, HttpTransport } from "../shell/httpStream";
import { readAllText, RequestCancelled } from "../shell/httpStream";

/** The UTF-8 bytes of `text` cut at the given byte offsets. */
export function chunksAt(text: string, ...offsets: number[]): Uint8Array[] {
  const bytes = new TextEncoder().encode(text);
  const cuts = [0, ...offsets, bytes.length];
  return cuts.slice(1).map((end, i) => bytes.slice(cuts[i], end));
}

/** A reader over fixed chunks. */
export function reader(chunks: Uint8Array[]): () => Promise<Uint8Array | null> {
  let next = 0;
  return async () => (next < chunks.length ? chunks[next++] : null);
}

export interface ScriptedAnswer {
  status?: number;
  statusText?: string;
  /** The body as chunks of bytes, or as one text. */
  body?: Uint8Array[] | string;
  /** Instead of an answer: the transport's failure. */
  failure?: Error;
  /** Hold the body after this many chunks until the request is cancelled (a hung server). */
  hangAfter?: number;
}

/** A transport answering each request with the next scripted answer, honouring cancellation. */
export function fakeTransport(...answers: ScriptedAnswer[]): HttpTransport & { requests: HttpRequest[]; bodiesCancelled: number } {
  const requests: HttpRequest[] = [];
  const transport = async (request: HttpRequest, signal?: AbortSignal): Promise<HttpResponse> => {
    requests.push(request);
    const answer = answers.shift();
    if (!answer) throw new Error("no answer scripted");
    if (answer.failure) throw answer.failure;
    if (signal?.aborted) throw new RequestCancelled();
    const chunks = typeof answer.body === "string" ? chunksAt(answer.body) : (answer.body ?? []);
    let next = 0;
    const read = async (): Promise<Uint8Array | null> => {
      if (signal?.aborted) throw new RequestCancelled();
      if (answer.hangAfter !== undefined && next >= answer.hangAfter) {
        await new Promise<never>((_, reject) => signal?.addEventListener("abort", () => reject(new RequestCancelled()), { once: true }));
      }
      if (next >= chunks.length) return null;
      return chunks[next++];
    };
    return {
      status: answer.status ?? 200,
      statusText: answer.statusText ?? "OK",
      headers: [],
      url: request.url,
      read,
      text: () => readAllText(read),
      cancel: async () => {
        if (next < chunks.length) result.bodiesCancelled++;
        next = chunks.length;
      },
    };
  };
  const result = Object.assign(transport, { requests, bodiesCancelled: 0 });
  return result;
}
