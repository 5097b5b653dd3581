// The shell's HTTP client ("http" service, shell/services/http_service.cpp) as a typed request
// whose body is read incrementally: `fetch` registers the request, `fetch_send` answers with the
// head as soon as it arrives, each `fetch_read_body` hands over the bytes received since the last
// call (base64) until `done`. A caller may cancel with an AbortSignal at any point: the shell
// aborts the transfer and every pending step rejects with `RequestCancelled` at once.
import { errorText } from "./errors";
import { callService } from "./services";

export interface HttpRequest {
  method: string;
  url: string;
  /** Sent in this order; an empty Origin or Referer is left out by the shell. */
  headers: ReadonlyArray<readonly [string, string]>;
  /** Sent as its UTF-8 bytes. */
  body?: string;
}

export interface HttpResponse {
  status: number;
  statusText: string;
  /** Names in lower case, in arrival order. */
  headers: Array<[string, string]>;
  url: string;
  /** The next bytes of the body, or null at its end. */
  read(): Promise<Uint8Array | null>;
  /** The rest of the body as text (UTF-8). */
  text(): Promise<string>;
  /** Stops the body and frees it (nothing happens after its end). */
  cancel(): Promise<void>;
}

/** Whatever sends requests: the shell in the application, a fake in unit tests. */
export type HttpTransport = (request: HttpRequest, signal?: AbortSignal) => Promise<HttpResponse>;

export const REQUEST_CANCELLED = "Request cancelled";

/** A request that its caller cancelled. */
export class RequestCancelled extends Error {
  constructor() {
    super(REQUEST_CANCELLED);
    this.name = "AbortError";
  }
}

export function isRequestCancelled(error: unknown): boolean {
  return error instanceof RequestCancelled;
}

/** Reads every remaining chunk of a body and decodes it as UTF-8 (invalid bytes become U+FFFD). */
export async function readAllText(read: () => Promise<Uint8Array | null>): Promise<string> {
  const decoder = new TextDecoder();
  let text = "";
  for (let chunk = await read(); chunk !== null; chunk = await read()) text += decoder.decode(chunk, { stream: true });
  return text + decoder.decode();
}

export function bytesToBase64(bytes: Uint8Array): string {
  let binary = "";
  const step = 0x8000; // String.fromCharCode takes its arguments on the stack
  for (let i = 0; i < bytes.length; i += step) binary += String.fromCharCode(...bytes.subarray(i, i + step));
  return btoa(binary);
}

export function base64ToBytes(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

type ServiceCall = <T>(operation: string, args: Record<string, unknown>) => Promise<T>;

const httpService: ServiceCall = (operation, args) => callService("http", operation, args);

interface SentHead {
  status: number;
  statusText: string;
  headers: Array<[string, string]>;
  url: string;
  rid: number;
}

/**
 * Settles like `work`, or rejects with RequestCancelled as soon as the signal aborts (the shell's
 * own answer to the cancelled step is then ignored).
 */
function unlessCancelled<T>(work: Promise<T>, signal: AbortSignal | undefined): Promise<T> {
  if (!signal) return work;
  if (signal.aborted) {
    work.catch(() => {});
    return Promise.reject(new RequestCancelled());
  }
  return new Promise<T>((resolve, reject) => {
    const onAbort = () => reject(new RequestCancelled());
    signal.addEventListener("abort", onAbort, { once: true });
    work.then(
      (value) => {
        signal.removeEventListener("abort", onAbort);
        resolve(value);
      },
      (error) => {
        signal.removeEventListener("abort", onAbort);
        reject(signal.aborted ? new RequestCancelled() : error);
      },
    );
  });
}

/** The transport over the shell's "http" service (`call` is replaceable for tests). */
export function shellHttpTransport(service: ServiceCall = httpService): HttpTransport {
  // The shell rejects with its error text; callers get it as an Error with that text unchanged.
  const call = async <T>(operation: string, args: Record<string, unknown>): Promise<T> => {
    try {
      return await service<T>(operation, args);
    } catch (error) {
      throw error instanceof Error ? error : new Error(errorText(error));
    }
  };
  return async (request, signal) => {
    if (signal?.aborted) throw new RequestCancelled();
    const clientConfig: Record<string, unknown> = {
      method: request.method,
      url: request.url,
      headers: request.headers.map(([name, value]) => [name, value]),
    };
    if (request.body !== undefined) clientConfig.data = bytesToBase64(new TextEncoder().encode(request.body));
    const requestRid = await call<number>("fetch", { clientConfig });
    let finished = false;
    // Cancels the transfer whatever step it is in; after the body's end the request is closed
    // and there is nothing left to cancel.
    const cancelTransfer = () => {
      if (!finished) call("fetch_cancel", { rid: requestRid }).catch(() => {});
    };
    signal?.addEventListener("abort", cancelTransfer, { once: true });
    const done = () => {
      finished = true;
      signal?.removeEventListener("abort", cancelTransfer);
    };
    if (signal?.aborted) cancelTransfer();

    let head: SentHead;
    try {
      head = await unlessCancelled(call<SentHead>("fetch_send", { rid: requestRid }), signal);
    } catch (error) {
      done();
      throw error;
    }
    const read = async (): Promise<Uint8Array | null> => {
      if (finished) return null;
      try {
        for (;;) {
          const chunk = await unlessCancelled(call<{ data: string; done: boolean }>("fetch_read_body", { rid: head.rid }), signal);
          if (chunk.done) {
            done();
            return null;
          }
          const bytes = base64ToBytes(chunk.data);
          if (bytes.length > 0) return bytes;
        }
      } catch (error) {
        done();
        throw error;
      }
    };
    return {
      status: head.status,
      statusText: head.statusText,
      headers: head.headers,
      url: head.url,
      read,
      text: () => readAllText(read),
      cancel: async () => {
        if (finished) return;
        done();
        await call("fetch_cancel_body", { rid: head.rid }).catch(() => {});
      },
    };
  };
}
