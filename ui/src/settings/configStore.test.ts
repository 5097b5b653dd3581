import { describe, expect, it, vi } from "vitest";
import { ConfigStore, type SettingsStoreAccess } from "./configStore";
import type { JsonValue } from "./json";

/** A value as the shell's store holds and sends it: the members of every object sorted. */
const sortedMembers = (value: JsonValue): JsonValue =>
  Array.isArray(value)
    ? value.map(sortedMembers)
    : value !== null && typeof value === "object"
      ? Object.fromEntries(Object.keys(value).sort().map((key) => [key, sortedMembers(value[key])]))
      : value;

/** A store like the shell's: one map, change events to every listener, in order. */
function fakeShell(initial: Record<string, JsonValue> = {}, rid = 7) {
  const entries = new Map(Object.entries(initial));
  const storeListeners = new Set<(c: unknown) => void>();
  const fileListeners = new Set<(p: unknown) => void>();
  const calls: string[] = [];
  const announce = (key: string, value: JsonValue | undefined) => {
    const change = { resourceId: rid, key, value: value === undefined ? null : sortedMembers(value), exists: value !== undefined };
    for (const l of [...storeListeners]) l(change);
  };
  const access: SettingsStoreAccess = {
    open: async () => rid,
    entries: async () => [...entries],
    set: async (_rid, key, value) => {
      await Promise.resolve(); // the shell answers later, never inside the caller's turn
      calls.push(`set ${key}`);
      entries.set(key, value);
      announce(key, value);
    },
    delete: async (_rid, key) => {
      await Promise.resolve();
      calls.push(`delete ${key}`);
      const had = entries.delete(key);
      if (had) announce(key, undefined);
      return had;
    },
    listenStoreChange: (h) => (storeListeners.add(h), () => storeListeners.delete(h)),
    listenConfigChanged: (h) => (fileListeners.add(h), () => fileListeners.delete(h)),
    eventsReady: async () => {},
  };
  return {
    access,
    entries,
    calls,
    announce,
    storeEvent: (change: unknown) => [...storeListeners].forEach((l) => l(change)),
    fileEvent: (payload: unknown) => [...fileListeners].forEach((l) => l(payload)),
  };
}

async function loaded(initial: Record<string, JsonValue> = {}) {
  const shell = fakeShell(initial);
  const store = new ConfigStore(shell.access);
  await store.load();
  return { shell, store };
}

describe("settings cache reads and writes", () => {
  it("reads stored values, a stored null included, and defaults for absent keys", async () => {
    const { store } = await loaded({ "general.theme": "dark", "transcription.projectsPath": null });
    expect(store.getSetting("general.theme", "light")).toBe("dark");
    expect(store.getSetting("transcription.projectsPath", "/x")).toBeNull();
    expect(store.getSetting("general.closeToTray", false)).toBe(false);
  });

  it("changes the cache and calls subscribers before the store write; its own echo changes nothing", async () => {
    const { shell, store } = await loaded();
    const heard: JsonValue[] = [];
    store.subscribeSetting("ui.homeTab", () => heard.push(store.getSetting("ui.homeTab", "file")));
    store.setSetting("ui.homeTab", "record");
    expect(heard).toEqual(["record"]);
    await vi.waitFor(() => expect(shell.entries.get("ui.homeTab")).toBe("record"));
    expect(heard).toEqual(["record"]);
    // A change made elsewhere afterwards still reaches the page.
    shell.announce("ui.homeTab", "file");
    expect(heard).toEqual(["record", "file"]);
  });

  it("quick changes reach the store in their order, and the echo of an earlier one never brings it back", async () => {
    const { shell, store } = await loaded({ "transcript.showTimestamps": true });
    // The shell answers each call a while later, the first one last when they run at once.
    const answers: Array<() => void> = [];
    const set = shell.access.set;
    shell.access.set = (rid, key, value) =>
      new Promise((resolve, reject) => answers.push(() => set(rid, key, value).then(resolve, reject)));
    const shown: JsonValue[] = [];
    store.subscribeSetting("transcript.showTimestamps", () => shown.push(store.getSetting("transcript.showTimestamps", true)));
    for (const value of [false, true, false, true]) store.setSetting("transcript.showTimestamps", value);
    for (let sent = 0; sent < 4; sent += 1) {
      await vi.waitFor(() => expect(answers.length).toBe(sent + 1)); // one at a time: the next waits for this answer
      answers[sent]();
    }
    await vi.waitFor(() => expect(shell.calls.length).toBe(4));
    expect(shell.entries.get("transcript.showTimestamps")).toBe(true);
    expect(store.getSetting("transcript.showTimestamps", false)).toBe(true);
    expect(shown).toEqual([false, true, false, true]);
  });

  it("knows its echoes by value, whatever order the store sends an object's members in, and forgets each once seen", async () => {
    const { shell, store } = await loaded();
    const answers: Array<() => void> = [];
    const set = shell.access.set;
    shell.access.set = (rid, key, value) =>
      new Promise((resolve, reject) => answers.push(() => set(rid, key, value).then(resolve, reject)));
    // A prompt typed a letter at a time, each keystroke written.
    const typed = ["D", "Di", "Dic"].map((prompt) => ({ tasks: { summary: { prompt, enabled: true } }, connection: { platform: "ollama" } }));
    const prompt = () => (store.getSetting("ai", typed[0]) as (typeof typed)[0]).tasks.summary.prompt;
    const shown: string[] = [];
    store.subscribeSetting("ai", () => shown.push(prompt()));
    for (const value of typed) store.setSetting("ai", value);
    for (let sent = 0; sent < typed.length; sent += 1) {
      await vi.waitFor(() => expect(answers.length).toBe(sent + 1));
      answers[sent]();
    }
    await vi.waitFor(() => expect(shell.calls.length).toBe(typed.length));
    expect(prompt()).toBe("Dic");
    expect(shown).toEqual(["D", "Di", "Dic"]);
    // The other window sets the first text again: no echo of this page's is awaited any more.
    shell.announce("ai", typed[0]);
    expect(prompt()).toBe("D");
  });

  it("removes a key on delete and on a change event with exists false", async () => {
    const { shell, store } = await loaded({ a: 1, b: 2 });
    store.deleteSetting("a");
    expect(store.isSet("a")).toBe(false);
    await vi.waitFor(() => expect(shell.entries.has("a")).toBe(false));
    shell.storeEvent({ resourceId: 7, key: "b", value: null, exists: false });
    expect(store.isSet("b")).toBe(false);
  });

  it("ignores change events of another store", async () => {
    const { shell, store } = await loaded({ a: 1 });
    shell.storeEvent({ resourceId: 99, key: "a", value: 5, exists: true });
    expect(store.getSetting("a", 0)).toBe(1);
  });

  it("keeps working on the cache alone when the store cannot be opened", async () => {
    const shell = fakeShell();
    shell.access.open = async () => Promise.reject("store unavailable");
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    const store = new ConfigStore(shell.access);
    await store.load();
    expect(error).toHaveBeenCalledWith("failed to load the config store:", "store unavailable");
    store.setSetting("general.theme", "dark");
    expect(store.getSetting("general.theme", "light")).toBe("dark");
    expect(shell.calls).toEqual([]);
  });

  it("applies changes that arrive while the entries are being listed, in order", async () => {
    const shell = fakeShell({ a: "old" });
    let release!: () => void;
    const listed = new Promise<void>((r) => (release = r));
    const list = shell.access.entries;
    shell.access.entries = async (rid) => {
      const snapshot = await list(rid);
      await listed;
      return snapshot;
    };
    const store = new ConfigStore(shell.access);
    const loading = store.load();
    await vi.waitFor(() => expect(shell.entries.size).toBe(1));
    // The other window writes twice after the listing was taken.
    shell.announce("a", "first");
    shell.announce("b", "new");
    shell.announce("a", "second");
    release();
    await loading;
    expect(store.snapshot()).toEqual({ a: "second", b: "new" });
  });
});

describe("reconciling with config-changed", () => {
  type Row = { name: string; cache: Record<string, JsonValue>; payload: unknown; after: Record<string, JsonValue>; called: string[] };
  const rows: Row[] = [
    { name: "identical payload", cache: { a: 1, b: { x: 1 } }, payload: { a: 1, b: { x: 1 } }, after: { a: 1, b: { x: 1 } }, called: [] },
    { name: "changed value", cache: { a: 1, b: 2 }, payload: { a: 1, b: 3 }, after: { a: 1, b: 3 }, called: ["b"] },
    { name: "key missing from the payload", cache: { a: 1, b: 2 }, payload: { a: 1 }, after: { a: 1 }, called: ["b"] },
    { name: "new key", cache: {}, payload: { c: "x" }, after: { c: "x" }, called: ["c"] },
    { name: "members reordered", cache: { o: { x: 1, y: 2 } }, payload: { o: { y: 2, x: 1 } }, after: { o: { y: 2, x: 1 } }, called: ["o"] },
    { name: "null against absent", cache: {}, payload: { n: null }, after: { n: null }, called: ["n"] },
    { name: "null against null", cache: { n: null }, payload: { n: null }, after: { n: null }, called: [] },
    { name: "1 against true", cache: { f: true }, payload: { f: 1 }, after: { f: 1 }, called: ["f"] },
    { name: "missing payload clears", cache: { a: 1 }, payload: null, after: {}, called: ["a"] },
    { name: "payload that is no object is ignored", cache: { a: 1 }, payload: [1, 2], after: { a: 1 }, called: [] },
  ];

  it.each(rows)("$name", async ({ cache, payload, after, called }) => {
    vi.spyOn(console, "warn").mockImplementation(() => {});
    const { shell, store } = await loaded(cache);
    const heard: string[] = [];
    for (const key of new Set([...Object.keys(cache), ...Object.keys(after)])) store.subscribeSetting(key, () => heard.push(key));
    shell.fileEvent(payload);
    expect(store.snapshot()).toEqual(after);
    expect(heard.sort()).toEqual([...called].sort());
    expect(shell.calls).toEqual([]);
  });
});

describe("subscriptions", () => {
  it("removes one registration per returned function, even of the same callback", async () => {
    const { store } = await loaded();
    const listener = vi.fn();
    const first = store.subscribeSetting("k", listener);
    store.subscribeSetting("k", listener);
    first();
    store.setSetting("k", 1);
    expect(listener).toHaveBeenCalledTimes(1);
  });
});
