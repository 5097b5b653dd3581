// The page's side of the bridge to the backend: commands (`invoke`), events (`listen`, `once`,
// `emit`, `emitTo`) and the label of the window the page runs in.
//
// Two carriers, picked once per page:
// - WebKit (desktop front end): messages go to `window.webkit.messageHandlers.lexora`; the native
//   side answers through `window.__LEXORA__.resolve(id, ok, value)` and delivers events through
//   `window.__LEXORA__.event({event, payload})`. It sets `window.__LEXORA_WINDOW__` at document start,
//   and `window.__LEXORA_MEDIA__ = {origin, token}`: its loopback media server. The engine hands a
//   media element's address to its media framework, which reads no custom scheme, so media play
//   from there (local files and the interface's own sounds alike).
// - HTTP (browser front end, `lexora --serve`): `POST /ipc/invoke`, `POST /ipc/emit` and one
//   `EventSource` on `/ipc/events`, authorised by the token from the page address.
//
// An event emitted by a page goes through the backend and comes back to every window it targets,
// the emitting page included, so listeners never get a local shortcut.

/** What a listener receives. */
export interface BridgeEvent<T = unknown> {
  event: string;
  payload: T;
}

export type EventHandler<T = unknown> = (event: BridgeEvent<T>) => void;
export type Unlisten = () => void;

/** A command's failure: the backend's error value, a text or a `{code, message}` record. */
export type InvokeError = string | { code: string; message: string } | unknown;

export interface Bridge {
  invoke<T = unknown>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  listen<T = unknown>(event: string, handler: EventHandler<T>): Unlisten;
  once<T = unknown>(event: string, handler: EventHandler<T>): Unlisten;
  emit(event: string, payload?: unknown): Promise<void>;
  emitTo(label: string, event: string, payload?: unknown): Promise<void>;
  currentWindowLabel(): string;
  /**
   * The address at which the shell serves a local file (absolute path) to this page, for media
   * elements and previews: `<origin>/asset/<path, percent-encoded>`, plus a token where one is
   * needed. The origin is the page's in the browser front end (with the page's token) and the
   * media server's in the desktop window (with its token). Files outside the manifest's asset
   * scope are refused when fetched.
   */
  convertFileSrc(path: string): string;
  /**
   * The address from which a media element plays one of the interface's own files (an imported
   * sound's URL): as it is in the browser front end, on the media server in the desktop window.
   */
  embeddedMediaSrc(url: string): string;
  /** Resolves once events sent to this window reach the page (the event channel is connected). */
  eventsReady(): Promise<void>;
  /**
   * Calls `handler` each time the event channel (re)connects, and soon after registering when it is
   * connected already: events sent while it was down never arrive, so the page asks again then.
   */
  onEventsConnected(handler: () => void): Unlisten;
  readonly carrier: "webkit" | "http";
}

// ---- what the bridge needs from its surroundings (the real window, or fakes in tests) ----

export interface WebKitHandler {
  postMessage(message: string): void;
}

export interface EventSourceLike {
  readonly readyState: number;
  onopen: ((ev: unknown) => void) | null;
  onmessage: ((ev: { data: string }) => void) | null;
  onerror: ((ev: unknown) => void) | null;
  close(): void;
}

export interface StorageLike {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
}

export interface BridgeHost {
  /** The page's global object: carries `webkit`, `__LEXORA__`, `__LEXORA_WINDOW__`. */
  global: Record<string, unknown>;
  /** The page address (for the query keys `token` and `window`). */
  href: string;
  fetch: (url: string, init: { method: string; headers: Record<string, string>; body: string }) => Promise<{
    status: number;
    text(): Promise<string>;
  }>;
  EventSource: new (url: string) => EventSourceLike;
  sessionStorage: StorageLike | null;
}

export const TOKEN_STORAGE_KEY = "lexora.token";
const DEFAULT_WINDOW = "main";
/** Where both front ends serve local files (shell/services/asset.hpp). */
export const ASSET_PATH = "/asset/";
const EVENT_SOURCE_CLOSED = 2;

// ---- shared listener registry ----

class Listeners {
  private readonly byEvent = new Map<string, Set<EventHandler<unknown>>>();

  add(event: string, handler: EventHandler<unknown>): Unlisten {
    let set = this.byEvent.get(event);
    if (!set) {
      set = new Set();
      this.byEvent.set(event, set);
    }
    // Wrap so the same function may be registered twice and removed independently.
    const entry: EventHandler<unknown> = (e) => handler(e);
    set.add(entry);
    return () => {
      const current = this.byEvent.get(event);
      if (!current) return;
      current.delete(entry);
      if (current.size === 0) this.byEvent.delete(event);
    };
  }

  dispatch(message: unknown): void {
    if (typeof message === "string") {
      try {
        message = JSON.parse(message);
      } catch {
        console.error("bridge: dropped an event that is not JSON");
        return;
      }
    }
    if (typeof message !== "object" || message === null || typeof (message as BridgeEvent).event !== "string") {
      console.error("bridge: dropped an event without a name");
      return;
    }
    const { event, payload } = message as BridgeEvent;
    const set = this.byEvent.get(event);
    if (!set) return;
    for (const handler of [...set]) {
      try {
        handler({ event, payload: payload === undefined ? null : payload });
      } catch (err) {
        console.error(`bridge: a listener of "${event}" failed`, err);
      }
    }
  }
}

function queryValue(href: string, key: string): string | null {
  try {
    return new URL(href).searchParams.get(key);
  } catch {
    return null;
  }
}

// ---- the carriers ----

interface Carrier {
  kind: "webkit" | "http";
  label: string;
  /** Where media elements load from: the media server, or null for the page's own origin. */
  mediaOrigin: string | null;
  /** What follows the encoded path of a media address (the token query, or nothing). */
  assetQuery: string;
  invoke(cmd: string, args: Record<string, unknown>): Promise<unknown>;
  emit(event: string, payload: unknown, target: string | null): Promise<void>;
  /** Starts delivering events (idempotent) and resolves once connected. */
  connect(): Promise<void>;
  /** Registers a handler of every (re)connection; called soon when connected already. */
  onConnected(handler: () => void): Unlisten;
}

/** The handlers of the event channel's connections. */
function connectionHandlers() {
  const handlers = new Set<() => void>();
  return {
    add(handler: () => void, connectedNow: boolean): Unlisten {
      const entry = () => handler();
      handlers.add(entry);
      if (connectedNow) queueMicrotask(() => handlers.has(entry) && entry());
      return () => void handlers.delete(entry);
    },
    connected() {
      for (const handler of [...handlers]) {
        try {
          handler();
        } catch (err) {
          console.error("bridge: a handler of the event channel's connection failed", err);
        }
      }
    },
  };
}

function webkitHandler(global: Record<string, unknown>): WebKitHandler | null {
  const webkit = global.webkit as { messageHandlers?: Record<string, WebKitHandler | undefined> } | undefined;
  const handler = webkit?.messageHandlers?.lexora;
  return handler && typeof handler.postMessage === "function" ? handler : null;
}

/** The desktop window's media server, as the native side announces it; null when it has none. */
function mediaServer(global: Record<string, unknown>): { origin: string; token: string } | null {
  const media = global.__LEXORA_MEDIA__ as { origin?: unknown; token?: unknown } | undefined;
  if (!media || typeof media.origin !== "string" || typeof media.token !== "string" || media.token === "") return null;
  return { origin: media.origin, token: media.token };
}

function webkitCarrier(host: BridgeHost, handler: WebKitHandler, listeners: Listeners): Carrier {
  const pending = new Map<number, { resolve: (v: unknown) => void; reject: (e: unknown) => void }>();
  let nextId = 1;
  host.global.__LEXORA__ = {
    resolve(id: number, ok: boolean, value: unknown) {
      const call = pending.get(id);
      if (!call) return;
      pending.delete(id);
      if (ok) call.resolve(value === undefined ? null : value);
      else call.reject(value);
    },
    event(message: unknown) {
      listeners.dispatch(message);
    },
  };
  const label = host.global.__LEXORA_WINDOW__;
  const post = (message: unknown) => handler.postMessage(JSON.stringify(message));
  const connections = connectionHandlers();
  const media = mediaServer(host.global);
  return {
    kind: "webkit",
    label: typeof label === "string" && label !== "" ? label : DEFAULT_WINDOW,
    // Without a media server, files come from the custom scheme, which only the application's own
    // pages reach: no token is needed there.
    mediaOrigin: media?.origin ?? null,
    assetQuery: media ? `?token=${encodeURIComponent(media.token)}` : "",
    invoke(cmd, args) {
      const id = nextId++;
      return new Promise((resolve, reject) => {
        pending.set(id, { resolve, reject });
        try {
          post({ kind: "invoke", id, cmd, args });
        } catch (err) {
          pending.delete(id);
          reject(`bridge: cannot reach the application: ${String(err)}`);
        }
      });
    },
    async emit(event, payload, target) {
      try {
        post({ kind: "emit", event, payload, target });
      } catch (err) {
        throw `bridge: cannot reach the application: ${String(err)}`;
      }
    },
    connect: () => Promise.resolve(),
    // The native side delivers events from the start and never drops the channel.
    onConnected: (handler) => connections.add(handler, true),
  };
}

function httpCarrier(host: BridgeHost, listeners: Listeners): Carrier {
  let token = queryValue(host.href, "token");
  try {
    if (token) host.sessionStorage?.setItem(TOKEN_STORAGE_KEY, token);
    else token = host.sessionStorage?.getItem(TOKEN_STORAGE_KEY) ?? null;
  } catch {
    // storage may be unavailable (privacy settings); the address still carries the token
  }
  const label = queryValue(host.href, "window") || DEFAULT_WINDOW;
  const origin = new URL(host.href).origin;
  const headers: Record<string, string> = { "Content-Type": "application/json" };
  if (token) headers.Authorization = `Bearer ${token}`;

  // Posts a bridge request; resolves with the answer's `value`, rejects with its `error`.
  async function post(path: string, body: unknown): Promise<unknown> {
    let response: Awaited<ReturnType<BridgeHost["fetch"]>>;
    try {
      response = await host.fetch(origin + path, { method: "POST", headers, body: JSON.stringify(body) });
    } catch (err) {
      throw `bridge: cannot reach the application: ${String(err)}`;
    }
    const text = await response.text();
    let answer: { ok?: unknown; value?: unknown; error?: unknown } | null = null;
    try {
      answer = JSON.parse(text);
    } catch {
      answer = null;
    }
    if (answer && typeof answer === "object" && typeof answer.ok === "boolean") {
      if (answer.ok) return answer.value === undefined ? null : answer.value;
      throw answer.error;
    }
    throw `bridge: the application answered HTTP ${response.status}${text ? `: ${text.slice(0, 200)}` : ""}`;
  }

  let connected: Promise<void> | null = null;
  let open = false;
  const connections = connectionHandlers();
  return {
    kind: "http",
    label,
    mediaOrigin: null,
    assetQuery: token ? `?token=${encodeURIComponent(token)}` : "",
    invoke: (cmd, args) => post("/ipc/invoke", { window: label, cmd, args }),
    async emit(event, payload, target) {
      await post("/ipc/emit", { window: label, event, payload, target });
    },
    connect() {
      if (connected) return connected;
      connected = new Promise((resolve, reject) => {
        const query = new URLSearchParams({ window: label });
        if (token) query.set("token", token);
        const source = new host.EventSource(`${origin}/ipc/events?${query.toString()}`);
        // Also after every reconnection: what was sent meanwhile is lost, so listeners ask again.
        source.onopen = () => {
          open = true;
          resolve();
          connections.connected();
        };
        source.onmessage = (ev) => listeners.dispatch(ev.data);
        source.onerror = () => {
          open = false;
          // EventSource reconnects by itself after a dropped connection, but gives up for good
          // when the server refuses the stream (for example a wrong token).
          if (source.readyState === EVENT_SOURCE_CLOSED) {
            console.error("bridge: the application refused the event stream");
            reject("bridge: the application refused the event stream");
          } else {
            console.warn("bridge: the event stream was interrupted; reconnecting");
          }
        };
      });
      return connected;
    },
    onConnected: (handler) => connections.add(handler, open),
  };
}

// The page's scheme and authority. Written out rather than `URL.origin`, which is "null" for the
// desktop front end's custom scheme.
function pageOrigin(href: string): string {
  const url = new URL(href);
  return `${url.protocol}//${url.host}`;
}

/** Builds a bridge over the given surroundings; the page uses the default one (see index.ts). */
export function createBridge(host: BridgeHost): Bridge {
  const listeners = new Listeners();
  const handler = webkitHandler(host.global);
  const carrier = handler ? webkitCarrier(host, handler, listeners) : httpCarrier(host, listeners);
  const assetBase = (carrier.mediaOrigin ?? pageOrigin(host.href)) + ASSET_PATH;

  const listen = <T,>(event: string, fn: EventHandler<T>): Unlisten => {
    carrier.connect().catch(() => {});
    return listeners.add(event, fn as EventHandler<unknown>);
  };

  return {
    carrier: carrier.kind,
    invoke: <T,>(cmd: string, args: Record<string, unknown> = {}) => carrier.invoke(cmd, args) as Promise<T>,
    listen,
    once<T>(event: string, fn: EventHandler<T>): Unlisten {
      let done = false;
      const unlisten = listen<T>(event, (e) => {
        if (done) return;
        done = true;
        unlisten();
        fn(e);
      });
      return unlisten;
    },
    emit: (event, payload = null) => carrier.emit(event, payload, null),
    emitTo: (label, event, payload = null) => carrier.emit(event, payload, label),
    currentWindowLabel: () => carrier.label,
    convertFileSrc: (path) => assetBase + encodeURIComponent(path) + carrier.assetQuery,
    embeddedMediaSrc: (url) =>
      carrier.mediaOrigin === null ? url : carrier.mediaOrigin + new URL(url, host.href).pathname + carrier.assetQuery,
    eventsReady: () => carrier.connect(),
    onEventsConnected(handler) {
      carrier.connect().catch(() => {});
      return carrier.onConnected(handler);
    },
  };
}
