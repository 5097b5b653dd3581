// Launch arguments: the only one the interface acts on is a download link of the "lexora" scheme,
// about which the user is asked. Links reach the page only as program arguments, at start
// (`get_argv`) or from a second instance (the "single-instance" event); both lists carry the
// program's path first.

/** A download link at start: its address is the raw rest of the argument. */
export const START_DOWNLOAD_PREFIX = "lexora://download/?url=";
/** A download link from a second instance: the rest is a query whose `url` is the address. */
export const SECOND_INSTANCE_DOWNLOAD_PREFIX = "lexora://download/?";

/** The backend's own switches; they are never links and never count as the first argument. */
export const BACKEND_FLAGS: ReadonlySet<string> = new Set(["--serve", "--hidden"]);

/** The host name of an absolute address (no port), or null when it has no scheme or no host. */
export function addressHost(address: string): string | null {
  let url: URL;
  try {
    url = new URL(address);
  } catch {
    return null;
  }
  return url.hostname === "" ? null : url.hostname;
}

export type DownloadQuestion = { host: string };

/**
 * At start: the first argument that is a download link decides; an address without a host asks
 * nothing (and later links are not looked at).
 */
export function startDownloadQuestion(argv: unknown): DownloadQuestion | null {
  if (!Array.isArray(argv)) return null;
  for (const arg of argv.slice(1)) {
    if (typeof arg !== "string" || !arg.startsWith(START_DOWNLOAD_PREFIX)) continue;
    const host = addressHost(arg.slice(START_DOWNLOAD_PREFIX.length));
    return host === null ? null : { host };
  }
  return null;
}

/** From a second instance: only its first argument (after the backend's switches) is looked at. */
export function secondInstanceDownloadQuestion(payload: unknown): DownloadQuestion | null {
  if (!Array.isArray(payload) || payload.length < 2) return null;
  const first = payload.slice(1).find((arg) => !(typeof arg === "string" && BACKEND_FLAGS.has(arg)));
  if (typeof first !== "string" || !first.startsWith(SECOND_INSTANCE_DOWNLOAD_PREFIX)) return null;
  let address: string | null;
  try {
    address = new URLSearchParams(first.slice(SECOND_INSTANCE_DOWNLOAD_PREFIX.length)).get("url");
  } catch {
    return null;
  }
  if (!address) return null;
  const host = addressHost(address);
  return host === null ? null : { host };
}
