// The bridge of this page, created on first use over the real window.
import { createBridge, type Bridge, type BridgeHost, type EventHandler, type Unlisten } from "./bridge";

let bridge: Bridge | null = null;

function pageHost(): BridgeHost {
  let storage: Storage | null = null;
  try {
    storage = window.sessionStorage;
  } catch {
    storage = null;
  }
  return {
    global: window as unknown as Record<string, unknown>,
    href: window.location.href,
    fetch: (url, init) => window.fetch(url, init),
    EventSource: window.EventSource as unknown as BridgeHost["EventSource"],
    sessionStorage: storage,
  };
}

/** The page's bridge, created on first use. */
export function pageBridge(): Bridge {
  bridge ??= createBridge(pageHost());
  return bridge;
}

export function invoke<T = unknown>(cmd: string, args: Record<string, unknown> = {}): Promise<T> {
  return pageBridge().invoke<T>(cmd, args);
}
export function listen<T = unknown>(event: string, handler: EventHandler<T>): Unlisten {
  return pageBridge().listen(event, handler);
}
export function once<T = unknown>(event: string, handler: EventHandler<T>): Unlisten {
  return pageBridge().once(event, handler);
}
export function emit(event: string, payload: unknown = null): Promise<void> {
  return pageBridge().emit(event, payload);
}
export function emitTo(label: string, event: string, payload: unknown = null): Promise<void> {
  return pageBridge().emitTo(label, event, payload);
}
export function currentWindowLabel(): string {
  return pageBridge().currentWindowLabel();
}
/** The address at which the shell serves a local file to this page (see `Bridge.convertFileSrc`). */
export function convertFileSrc(path: string): string {
  return pageBridge().convertFileSrc(path);
}
/** The address from which a media element plays one of the interface's own files (see `Bridge.embeddedMediaSrc`). */
export function embeddedMediaSrc(url: string): string {
  return pageBridge().embeddedMediaSrc(url);
}
export function eventsReady(): Promise<void> {
  return pageBridge().eventsReady();
}
export function onEventsConnected(handler: () => void): Unlisten {
  return pageBridge().onEventsConnected(handler);
}

/**
 * Makes the page's bridge reachable as `window.__LEXORA_BRIDGE__` (for the console and for browser
 * automation). This grants nothing new: any script running in the page can already reach the
 * carrier directly.
 */
export function exposePageBridge(): void {
  Object.defineProperty(window, "__LEXORA_BRIDGE__", {
    value: Object.freeze({ ...pageBridge() }),
    configurable: false,
    writable: false,
  });
}
