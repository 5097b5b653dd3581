import { afterEach, describe, expect, it, vi } from "vitest";
import { createBridge, TOKEN_STORAGE_KEY, type Bridge, type BridgeHost, type EventSourceLike } from "./bridge";

// ---- fakes of the page's surroundings ----

class FakeEventSource implements EventSourceLike {
  static instances: FakeEventSource[] = [];
  readyState = 0;
  onopen: ((ev: unknown) => void) | null = null;
  onmessage: ((ev: { data: string }) => void) | null = null;
  onerror: ((ev: unknown) => void) | null = null;
  constructor(readonly url: string) {
    FakeEventSource.instances.push(this);
  }
  open() {
    this.readyState = 1;
    this.onopen?.({});
  }
  send(message: unknown) {
    this.onmessage?.({ data: JSON.stringify(message) });
  }
  fail(closed: boolean) {
    this.readyState = closed ? 2 : 0;
    this.onerror?.({});
  }
  close() {
    this.readyState = 2;
  }
}

class MemoryStorage {
  readonly items = new Map<string, string>();
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.items.set(key, value);
  }
}

type Answer = { status: number; body: string } | Error;
interface Request {
  url: string;
  headers: Record<string, string>;
  body: unknown;
}

function httpHost(href: string, answer: (req: Request) => Answer = () => ({ status: 200, body: '{"ok":true}' })) {
  const requests: Request[] = [];
  const storage = new MemoryStorage();
  const host: BridgeHost = {
    global: {},
    href,
    async fetch(url, init) {
      const req = { url, headers: init.headers, body: JSON.parse(init.body) };
      requests.push(req);
      const a = answer(req);
      if (a instanceof Error) throw a;
      return { status: a.status, text: async () => a.body };
    },
    EventSource: FakeEventSource,
    sessionStorage: storage,
  };
  return { host, requests, storage };
}

function webkitHost(label?: string, media?: { origin: string; token: string }) {
  const sent: Record<string, unknown>[] = [];
  const global: Record<string, unknown> = {
    webkit: { messageHandlers: { lexora: { postMessage: (m: string) => sent.push(JSON.parse(m)) } } },
  };
  if (label !== undefined) global.__LEXORA_WINDOW__ = label;
  if (media !== undefined) global.__LEXORA_MEDIA__ = media;
  const host: BridgeHost = {
    global,
    href: "lexora-app://localhost/index.html",
    fetch: () => Promise.reject(new Error("no HTTP in the desktop front end")),
    EventSource: FakeEventSource,
    sessionStorage: null,
  };
  const native = () => global.__LEXORA__ as { resolve(id: number, ok: boolean, v: unknown): void; event(m: unknown): void };
  return { host, sent, native };
}

const PAGE = "http://127.0.0.1:4100/?token=t0k3n";
const MEDIA_SERVER = { origin: "http://127.0.0.1:4200", token: "a&b" };

afterEach(() => {
  FakeEventSource.instances = [];
});

// ---- HTTP carrier ----

describe("HTTP carrier", () => {
  it("invokes through POST /ipc/invoke with the token and the window label", async () => {
    const { host, requests } = httpHost(`${PAGE}&window=meeting-prompt`, () => ({
      status: 200,
      body: '{"ok":true,"value":"3f938043"}',
    }));
    const bridge = createBridge(host);
    expect(bridge.carrier).toBe("http");
    await expect(bridge.invoke("get_commit_hash")).resolves.toBe("3f938043");
    expect(requests).toEqual([
      {
        url: "http://127.0.0.1:4100/ipc/invoke",
        headers: { "Content-Type": "application/json", Authorization: "Bearer t0k3n" },
        body: { window: "meeting-prompt", cmd: "get_commit_hash", args: {} },
      },
    ]);
  });

  it.each<[string, Answer, unknown]>([
    ["a text error", { status: 200, body: '{"ok":false,"error":"no such command"}' }, "no such command"],
    [
      "a {code, message} error",
      { status: 200, body: '{"ok":false,"error":{"code":"quota","message":"Over quota"}}' },
      { code: "quota", message: "Over quota" },
    ],
    ["a malformed request", { status: 400, body: '{"ok":false,"error":"malformed JSON: x"}' }, "malformed JSON: x"],
    [
      "a refused token",
      { status: 401, body: "missing or wrong token" },
      "bridge: the application answered HTTP 401: missing or wrong token",
    ],
    ["an unreachable server", new Error("connection refused"), "bridge: cannot reach the application: Error: connection refused"],
  ])("rejects with the error value for %s", async (_name, answer, expected) => {
    const bridge = createBridge(httpHost(PAGE, () => answer).host);
    await expect(bridge.invoke("x", { a: 1 })).rejects.toEqual(expected);
  });

  it("resolves a command without a value as null", async () => {
    const bridge = createBridge(httpHost(PAGE, () => ({ status: 200, body: '{"ok":true}' })).host);
    await expect(bridge.invoke("show_main_window")).resolves.toBeNull();
  });

  it("emits to all windows and to one window through POST /ipc/emit", async () => {
    const { host, requests } = httpHost(PAGE);
    const bridge = createBridge(host);
    await bridge.emit("recording-started", { id: 7 });
    await bridge.emitTo("meeting-prompt", "prompt-closed");
    expect(requests.map((r) => [r.url, r.body])).toEqual([
      ["http://127.0.0.1:4100/ipc/emit", { window: "main", event: "recording-started", payload: { id: 7 }, target: null }],
      ["http://127.0.0.1:4100/ipc/emit", { window: "main", event: "prompt-closed", payload: null, target: "meeting-prompt" }],
    ]);
  });

  it("rejects an emit the server refuses", async () => {
    const bridge = createBridge(httpHost(PAGE, () => ({ status: 401, body: "missing or wrong token" })).host);
    await expect(bridge.emit("x", 1)).rejects.toMatch(/HTTP 401/);
  });

  describe("token and window label", () => {
    it("remembers the address's token so a reload without it keeps working", async () => {
      const first = httpHost(PAGE);
      createBridge(first.host);
      expect(first.storage.getItem(TOKEN_STORAGE_KEY)).toBe("t0k3n");

      const reload = httpHost("http://127.0.0.1:4100/settings");
      reload.storage.setItem(TOKEN_STORAGE_KEY, "t0k3n");
      const bridge = createBridge(reload.host);
      await bridge.invoke("get_commit_hash");
      expect(reload.requests[0].headers.Authorization).toBe("Bearer t0k3n");
      expect(bridge.currentWindowLabel()).toBe("main");
    });

    it("prefers a new token in the address over the remembered one", async () => {
      const { host, storage, requests } = httpHost("http://127.0.0.1:4100/?token=fresh");
      storage.setItem(TOKEN_STORAGE_KEY, "stale");
      await createBridge(host).invoke("x");
      expect(requests[0].headers.Authorization).toBe("Bearer fresh");
      expect(storage.getItem(TOKEN_STORAGE_KEY)).toBe("fresh");
    });

    it("sends no Authorization header when there is no token at all", async () => {
      const { host, requests } = httpHost("http://127.0.0.1:4100/");
      await createBridge(host).invoke("x");
      expect(requests[0].headers).toEqual({ "Content-Type": "application/json" });
    });

    it("works when session storage is unavailable", async () => {
      const { host, requests } = httpHost(PAGE);
      host.sessionStorage = {
        getItem: () => {
          throw new Error("denied");
        },
        setItem: () => {
          throw new Error("denied");
        },
      };
      await createBridge(host).invoke("x");
      expect(requests[0].headers.Authorization).toBe("Bearer t0k3n");
    });

    it("opens one event stream carrying the window label and the token (escaped) in its query", () => {
      const bridge = createBridge(httpHost("http://127.0.0.1:4100/?token=a%26b%3Dc&window=meeting-prompt").host);
      bridge.listen("a", () => {});
      bridge.listen("b", () => {});
      expect(FakeEventSource.instances).toHaveLength(1);
      const url = new URL(FakeEventSource.instances[0].url);
      expect(url.origin + url.pathname).toBe("http://127.0.0.1:4100/ipc/events");
      expect(url.searchParams.get("window")).toBe("meeting-prompt");
      expect(url.searchParams.get("token")).toBe("a&b=c");
    });
  });

  it("reports the event stream ready once it opens, and refused when the server closes it", async () => {
    vi.spyOn(console, "error").mockImplementation(() => {});
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const ok = createBridge(httpHost(PAGE).host);
    const ready = ok.eventsReady();
    FakeEventSource.instances[0].fail(false); // a dropped connection is retried, not fatal
    FakeEventSource.instances[0].open();
    await expect(ready).resolves.toBeUndefined();

    const refused = createBridge(httpHost(PAGE).host);
    const never = refused.eventsReady();
    FakeEventSource.instances[1].fail(true);
    await expect(never).rejects.toMatch(/refused the event stream/);
  });
});

describe("hearing that the event channel is (re)connected", () => {
  const settle = () => new Promise<void>((resolve) => queueMicrotask(resolve));

  it("over HTTP: at every opening of the stream, reconnections included, and at once for a later listener", async () => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const bridge = createBridge(httpHost(PAGE).host);
    const heard: string[] = [];
    const stopFirst = bridge.onEventsConnected(() => heard.push("first"));
    await settle();
    expect(heard).toEqual([]);

    const source = FakeEventSource.instances[0];
    source.open();
    source.fail(false);
    await settle();
    expect(heard).toEqual(["first"]);
    source.open();
    expect(heard).toEqual(["first", "first"]);

    bridge.onEventsConnected(() => heard.push("later"));
    await settle();
    expect(heard).toEqual(["first", "first", "later"]);

    stopFirst();
    source.fail(false);
    source.open();
    expect(heard).toEqual(["first", "first", "later", "later"]);
    expect(FakeEventSource.instances).toHaveLength(1);
  });

  it("over WebKit: once, soon after registering, unless removed first", async () => {
    const bridge = createBridge(webkitHost("main").host);
    const heard: string[] = [];
    bridge.onEventsConnected(() => heard.push("kept"));
    bridge.onEventsConnected(() => heard.push("removed"))();
    await settle();
    expect(heard).toEqual(["kept"]);
  });
});

// ---- WebKit carrier ----

describe("WebKit carrier", () => {
  it("is chosen when the message handler exists and takes the label the native side set", () => {
    const bridge = createBridge(webkitHost("meeting-prompt").host);
    expect(bridge.carrier).toBe("webkit");
    expect(bridge.currentWindowLabel()).toBe("meeting-prompt");
    expect(createBridge(webkitHost().host).currentWindowLabel()).toBe("main");
  });

  it("matches answers to calls by id, in any order", async () => {
    const { host, sent, native } = webkitHost("main");
    const bridge = createBridge(host);
    const first = bridge.invoke("get_commit_hash");
    const second = bridge.invoke("load_settings", { path: "a" });
    expect(sent).toEqual([
      { kind: "invoke", id: 1, cmd: "get_commit_hash", args: {} },
      { kind: "invoke", id: 2, cmd: "load_settings", args: { path: "a" } },
    ]);
    native().resolve(2, false, { code: "io", message: "disk full" });
    native().resolve(1, true, "3f938043");
    native().resolve(1, true, "late duplicate"); // ignored
    native().resolve(99, true, "unknown id"); // ignored
    await expect(first).resolves.toBe("3f938043");
    await expect(second).rejects.toEqual({ code: "io", message: "disk full" });
  });

  it("rejects a call the message handler cannot take", async () => {
    const { host } = webkitHost("main");
    (host.global.webkit as { messageHandlers: { lexora: { postMessage: () => void } } }).messageHandlers.lexora.postMessage =
      () => {
        throw new Error("handler gone");
      };
    await expect(createBridge(host).invoke("x")).rejects.toMatch(/cannot reach the application/);
  });

  it("posts emit messages with the target window or null", async () => {
    const { host, sent } = webkitHost("main");
    const bridge = createBridge(host);
    await bridge.emit("tick", 3);
    await bridge.emitTo("meeting-prompt", "close", { why: "done" });
    expect(sent).toEqual([
      { kind: "emit", event: "tick", payload: 3, target: null },
      { kind: "emit", event: "close", payload: { why: "done" }, target: "meeting-prompt" },
    ]);
  });
});

// ---- local files ----

describe("convertFileSrc", () => {
  const path = "/home/ana/Grabaciones/vista 1 ñ #2?%.wav";
  const cases: [string, () => Bridge, string][] = [
    [
      "the desktop window's media server, with its token",
      () => createBridge(webkitHost("main", MEDIA_SERVER).host),
      "http://127.0.0.1:4200/asset/",
    ],
    ["the desktop custom scheme, when there is no media server", () => createBridge(webkitHost("main").host), "lexora-app://localhost/asset/"],
    ["the browser front end, with its token", () => createBridge(httpHost("http://127.0.0.1:4100/?token=a%26b").host), "http://127.0.0.1:4100/asset/"],
    [
      "the browser front end after a reload (remembered token)",
      () => {
        const reload = httpHost("http://localhost:4100/transcript?window=main");
        reload.storage.setItem(TOKEN_STORAGE_KEY, "a&b");
        return createBridge(reload.host);
      },
      "http://localhost:4100/asset/",
    ],
  ];

  it.each(cases)("names the file under /asset/ on %s", (_name, make, base) => {
    const address = make().convertFileSrc(path);
    expect(address.startsWith(base)).toBe(true);
    const rest = address.slice(base.length);
    const [encoded, query] = rest.split("?");
    // One path segment: every "/", "#", "?" and "%" of the file's path is escaped.
    expect(encoded).not.toMatch(/[/#?]/);
    expect(decodeURIComponent(encoded)).toBe(path);
    if (base.startsWith("http")) expect(new URLSearchParams(query).get("token")).toBe("a&b");
    else expect(query).toBeUndefined();
  });

  it("adds no token when the page has none", () => {
    const bridge = createBridge(httpHost("http://127.0.0.1:4100/").host);
    expect(bridge.convertFileSrc("/tmp/a.wav")).toBe("http://127.0.0.1:4100/asset/%2Ftmp%2Fa.wav");
  });

  it("ignores a media server announced without a token", () => {
    const bridge = createBridge(webkitHost("main", { origin: "http://127.0.0.1:4200", token: "" }).host);
    expect(bridge.convertFileSrc("/tmp/a.wav")).toBe("lexora-app://localhost/asset/%2Ftmp%2Fa.wav");
  });
});

describe("embeddedMediaSrc", () => {
  const sound = "/assets/success-4f2a.mp3";
  it.each([
    ["the desktop window's media server", () => createBridge(webkitHost("main", MEDIA_SERVER).host), "http://127.0.0.1:4200/assets/success-4f2a.mp3?token=a%26b"],
    ["the desktop custom scheme, when there is no media server", () => createBridge(webkitHost("main").host), sound],
    ["the browser front end", () => createBridge(httpHost("http://127.0.0.1:4100/?token=t").host), sound],
  ] as [string, () => Bridge, string][])("plays the interface's own sound from %s", (_name, make, expected) => {
    expect(make().embeddedMediaSrc(sound)).toBe(expected);
  });

  it("takes an address relative to the page or absolute on it", () => {
    const bridge = createBridge(webkitHost("main", MEDIA_SERVER).host);
    expect(bridge.embeddedMediaSrc("assets/ding.mp3")).toBe("http://127.0.0.1:4200/assets/ding.mp3?token=a%26b");
    expect(bridge.embeddedMediaSrc("lexora-app://localhost/assets/ding.mp3")).toBe(
      "http://127.0.0.1:4200/assets/ding.mp3?token=a%26b",
    );
  });
});

// ---- listeners, the same on both carriers ----

interface CarrierUnderTest {
  bridge: Bridge;
  deliver(message: unknown): void;
}

const carriers: [string, () => CarrierUnderTest][] = [
  [
    "HTTP",
    () => {
      const bridge = createBridge(httpHost(PAGE).host);
      return {
        bridge,
        deliver: (m) => {
          const source = FakeEventSource.instances[0];
          if (!source) throw new Error("no event stream opened");
          source.send(m);
        },
      };
    },
  ],
  [
    "WebKit",
    () => {
      const { host, native } = webkitHost("main");
      const bridge = createBridge(host);
      return { bridge, deliver: (m) => native().event(m) };
    },
  ],
];

describe.each(carriers)("events over %s", (_name, make) => {
  it("dispatches an event to every listener of its name only", () => {
    const { bridge, deliver } = make();
    const a: unknown[] = [];
    const b: unknown[] = [];
    const other: unknown[] = [];
    bridge.listen("single-instance", (e) => a.push(e));
    bridge.listen("single-instance", (e) => b.push(e.payload));
    bridge.listen("other", (e) => other.push(e));
    deliver({ event: "single-instance", payload: ["--hidden"] });
    deliver({ event: "unheard", payload: 1 });
    expect(a).toEqual([{ event: "single-instance", payload: ["--hidden"] }]);
    expect(b).toEqual([["--hidden"]]);
    expect(other).toEqual([]);
  });

  it("stops calling a listener after unlisten, without touching the others", () => {
    const { bridge, deliver } = make();
    const seen: string[] = [];
    const handler = (e: { payload: unknown }) => seen.push(`x${e.payload}`);
    const unlistenFirst = bridge.listen("e", handler);
    bridge.listen("e", handler); // the same function twice: two registrations
    deliver({ event: "e", payload: 1 });
    unlistenFirst();
    unlistenFirst(); // idempotent
    deliver({ event: "e", payload: 2 });
    expect(seen).toEqual(["x1", "x1", "x2"]);
  });

  it("calls a once listener for the first event only, and not at all if removed first", () => {
    const { bridge, deliver } = make();
    const seen: unknown[] = [];
    bridge.once("ready", (e) => seen.push(e.payload));
    const cancel = bridge.once("ready", () => seen.push("cancelled"));
    cancel();
    deliver({ event: "ready", payload: "first" });
    deliver({ event: "ready", payload: "second" });
    expect(seen).toEqual(["first"]);
  });

  it("keeps dispatching when a listener throws, and drops malformed events", () => {
    const { bridge, deliver } = make();
    const errors = vi.spyOn(console, "error").mockImplementation(() => {});
    const seen: unknown[] = [];
    bridge.listen("e", () => {
      throw new Error("listener bug");
    });
    bridge.listen("e", (e) => seen.push(e.payload));
    deliver({ event: "e" });
    deliver({ payload: "no name" });
    deliver(42);
    expect(seen).toEqual([null]);
    expect(errors).toHaveBeenCalledTimes(3);
  });
});
