// The error text of a provider's answer whose status is not a success.

/** What the error text needs of an answer. */
export interface ErrorAnswer {
  status: number;
  statusText: string;
  text(): Promise<string>;
}

const MAX_DETAIL = 300;

function detailOf(body: string): string {
  let parsed: unknown;
  try {
    parsed = JSON.parse(body);
  } catch {
    return body;
  }
  const asObject = (v: unknown) => (v !== null && typeof v === "object" ? (v as Record<string, unknown>) : undefined);
  const error = asObject(parsed)?.error;
  const message = asObject(error)?.message;
  const detail = message ?? error ?? body;
  return typeof detail === "string" ? detail : JSON.stringify(detail);
}

/**
 * "{name}: {status} {statusText}", then " · " and the provider's own message (cut to 300
 * characters) when the body says anything: error.message of a JSON body, else its "error", else
 * the whole body.
 */
export async function providerError(name: string, answer: ErrorAnswer): Promise<Error> {
  let body = "";
  try {
    body = await answer.text();
  } catch {
    body = "";
  }
  const detail = body === "" ? "" : detailOf(body);
  const head = `${name}: ${answer.status} ${answer.statusText}`;
  return new Error(detail === "" ? head : `${head} · ${Array.from(detail).slice(0, MAX_DETAIL).join("")}`);
}
