// The shell's updater service (check, download, install) and the process restart that follows an
// installed update. The service keeps the found update as a resource; `rid` names it in the
// download and install calls, and the downloaded package stays with the service until installed.
import { eventsReady, listen } from "./page";
import { callService } from "./services";

export const UPDATER_DOWNLOAD_EVENT = "updater://download-event";

/** An update the feed offers, as the service reports it. */
export interface FoundUpdate {
  rid: number;
  available: boolean;
  currentVersion: string;
  version: string;
  date?: string | null;
  body?: string | null;
}

/** The download's events: its expected length (absent when unknown), each chunk, its end. */
export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

/** Null when the running version is current. */
export function checkForUpdate(): Promise<FoundUpdate | null> {
  return callService<FoundUpdate | null>("updater", "check");
}

let nextHandler = 1;

/**
 * Downloads the update and has its signature verified; a package that fails the check is refused
 * (the call fails) and kept nowhere. `onEvent` gets this call's events only.
 */
export async function downloadUpdate(update: FoundUpdate, onEvent: (event: DownloadEvent) => void): Promise<void> {
  const handler = nextHandler++;
  const unlisten = listen<{ handler?: unknown } & DownloadEvent>(UPDATER_DOWNLOAD_EVENT, ({ payload }) => {
    if (payload && payload.handler === handler) onEvent(payload);
  });
  try {
    // The events travel on the page's event stream: it must be open before they are sent.
    await eventsReady();
    await callService("updater", "download", { rid: update.rid, onEvent: handler });
  } finally {
    unlisten();
  }
}

/** Installs the downloaded update; the new version runs from the next start. */
export async function installUpdate(update: FoundUpdate): Promise<void> {
  await callService("updater", "install", { rid: update.rid });
}

/** Ends the application and starts it again. */
export async function restartApp(): Promise<void> {
  await callService("process", "restart");
}
