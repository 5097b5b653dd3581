import { describe, expect, it, vi } from "vitest";
import type { JsonValue } from "../../settings/json";
import { ApiKeyCache, keysInSettings, moveApiKeysToStore, withApiKeys, type SecretStore } from "./apiKeys";
import { defaultAiSettings } from "../../settings/aiSettings";

/** A credential store in memory that records its calls; `failing` makes every call reject. */
function memoryStore(initial: Record<string, string> = {}) {
  const entries = new Map(Object.entries(initial));
  const calls: string[] = [];
  let failing: string | null = null;
  let gate: Promise<void> | null = null;
  const store: SecretStore & { entries: Map<string, string>; calls: string[]; fail(text: string | null): void; hold(): () => void } = {
    entries,
    calls,
    fail: (text) => (failing = text),
    hold() {
      let open!: () => void;
      gate = new Promise((resolve) => (open = resolve));
      return () => {
        gate = null;
        open();
      };
    },
    async get(name) {
      if (failing) throw failing;
      return entries.get(name) ?? null;
    },
    async set(name, value) {
      calls.push(`set ${name}=${value}`);
      if (gate) await gate;
      if (failing) throw failing;
      entries.set(name, value);
    },
    async delete(name) {
      calls.push(`delete ${name}`);
      if (failing) throw failing;
      entries.delete(name);
    },
  };
  return store;
}

function memorySettings(initial: Record<string, JsonValue>) {
  const values = new Map(Object.entries(initial));
  return {
    values,
    getSetting: <T,>(key: string, def: T) => (values.has(key) ? (values.get(key) as T) : def),
    setSetting: (key: string, value: JsonValue) => void values.set(key, value),
  };
}

const aiWith = (claudeApiKey: string, openaiApiKey: string) =>
  ({ ...defaultAiSettings(), connection: { ...defaultAiSettings().connection, claudeApiKey, openaiApiKey } }) as unknown as JsonValue;

describe("keys found in the settings file", () => {
  it.each([
    ["none anywhere", aiWith("", ""), { platform: "claude" }, {}],
    ["in ai", aiWith("sk-a", ""), undefined, { claudeApiKey: "sk-a" }],
    ["in the legacy value", undefined, { claudeApiKey: "sk-old", openaiApiKey: "ok-old" }, { claudeApiKey: "sk-old", openaiApiKey: "ok-old" }],
    ["ai wins over legacy", aiWith("sk-new", ""), { claudeApiKey: "sk-old", openaiApiKey: "ok-old" }, { claudeApiKey: "sk-new", openaiApiKey: "ok-old" }],
    ["not texts", { connection: { claudeApiKey: 5 } }, { openaiApiKey: null }, {}],
    ["ai not an object", "nonsense", "nonsense", {}],
  ] as const)("%s", (_, ai, legacy, expected) => {
    expect(keysInSettings(ai as JsonValue, legacy as JsonValue)).toEqual(expected);
  });
});

describe("moving keys out of the settings file", () => {
  it("stores every key found and empties it in ai and in the legacy value, leaving the rest as it was", async () => {
    const store = memoryStore();
    const settings = memorySettings({
      ai: aiWith("sk-claude", "ok-openai"),
      "summarize.llm": { platform: "openai", claudeApiKey: "sk-old", openaiApiKey: "", prompt: "p %s" },
    });
    expect(await moveApiKeysToStore(settings, store)).toEqual(["claudeApiKey", "openaiApiKey"]);
    expect(Object.fromEntries(store.entries)).toEqual({ "claude-api-key": "sk-claude", "openai-api-key": "ok-openai" });
    const ai = settings.values.get("ai") as { connection: Record<string, unknown>; tasks: unknown };
    expect(ai.connection).toEqual({ ...defaultAiSettings().connection, claudeApiKey: "", openaiApiKey: "" });
    expect(ai.tasks).toEqual(defaultAiSettings().tasks);
    expect(settings.values.get("summarize.llm")).toEqual({ platform: "openai", claudeApiKey: "", openaiApiKey: "", prompt: "p %s" });
    expect(JSON.stringify([...settings.values])).not.toMatch(/sk-|ok-openai/);
  });

  it("writes nothing when the file holds no key", async () => {
    const store = memoryStore({ "claude-api-key": "kept" });
    const settings = memorySettings({ ai: aiWith("", "") });
    const setSetting = vi.spyOn(settings, "setSetting");
    expect(await moveApiKeysToStore(settings, store)).toEqual([]);
    expect(setSetting).not.toHaveBeenCalled();
    expect(store.calls).toEqual([]);
    expect(store.entries.get("claude-api-key")).toBe("kept");
  });

  it("keeps a key in the file when the credential store cannot take it, and never logs it", async () => {
    const store = memoryStore();
    store.fail("no Secret Service (org.freedesktop.secrets) is running on the session bus");
    const settings = memorySettings({ ai: aiWith("sk-secret-1", "") });
    const logged = vi.spyOn(console, "error").mockImplementation(() => {});
    expect(await moveApiKeysToStore(settings, store)).toEqual([]);
    expect((settings.values.get("ai") as { connection: { claudeApiKey: string } }).connection.claudeApiKey).toBe("sk-secret-1");
    expect(logged).toHaveBeenCalled();
    expect(JSON.stringify(logged.mock.calls)).not.toContain("sk-secret-1");
    logged.mockRestore();
  });
});

describe("the key cache", () => {
  it("reads the keys after the move, so a key from the file is the one shown", async () => {
    const store = memoryStore({ "openai-api-key": "ok-stored" });
    const settings = memorySettings({ ai: aiWith("sk-from-file", "") });
    const cache = new ApiKeyCache(store, () => moveApiKeysToStore(settings, store));
    expect(await cache.keys()).toEqual({ claudeApiKey: "sk-from-file", openaiApiKey: "ok-stored" });
    expect(cache.snapshot()).toMatchObject({ loaded: true, error: null });
  });

  it("stores the latest of fast edits last and removes the entry of an emptied key", async () => {
    const store = memoryStore();
    const cache = new ApiKeyCache(store);
    await cache.load();
    const release = store.hold();
    const writes = ["s", "sk", "sk-", "sk-9"].map((text) => cache.set("claudeApiKey", text));
    expect(cache.snapshot().keys.claudeApiKey).toBe("sk-9");
    release();
    await Promise.all(writes);
    // The first write was under way; the edits made meanwhile collapse into the latest one.
    expect(store.calls).toEqual(["set claude-api-key=s", "set claude-api-key=sk-9"]);
    expect(store.entries.get("claude-api-key")).toBe("sk-9");
    await cache.set("claudeApiKey", "");
    expect(store.entries.has("claude-api-key")).toBe(false);
  });

  it("shows the store's failure and clears it once a write succeeds", async () => {
    const store = memoryStore();
    const cache = new ApiKeyCache(store);
    await cache.load();
    store.fail("cannot store the key `openai-api-key` in the credential store: locked");
    await cache.set("openaiApiKey", "ok-1");
    expect(cache.snapshot()).toMatchObject({ error: "cannot store the key `openai-api-key` in the credential store: locked", keys: { openaiApiKey: "ok-1" } });
    store.fail(null);
    await cache.set("openaiApiKey", "ok-12");
    expect(cache.snapshot().error).toBeNull();
    expect(store.entries.get("openai-api-key")).toBe("ok-12");
  });

  it("keeps a key typed while the store was still being read", async () => {
    const store = memoryStore({ "claude-api-key": "old" });
    let finishMove!: () => void;
    const cache = new ApiKeyCache(store, () => new Promise<void>((resolve) => (finishMove = resolve)));
    const loading = cache.load();
    const typed = cache.set("claudeApiKey", "typed");
    finishMove();
    await Promise.all([loading, typed]);
    expect(cache.snapshot().keys.claudeApiKey).toBe("typed");
  });

  it("fills the connection's keys; one still in the file counts until it moved", () => {
    const connection = { ...defaultAiSettings().connection, claudeApiKey: "in-file" };
    expect(withApiKeys(connection, { claudeApiKey: "", openaiApiKey: "ok" })).toMatchObject({ claudeApiKey: "in-file", openaiApiKey: "ok" });
    expect(withApiKeys(connection, { claudeApiKey: "stored", openaiApiKey: "" })).toMatchObject({ claudeApiKey: "stored", openaiApiKey: "" });
    // A legacy key the store could not take.
    const derived = defaultAiSettings().connection;
    expect(withApiKeys(derived, { claudeApiKey: "", openaiApiKey: "" }, { openaiApiKey: "ok-legacy" })).toMatchObject({ claudeApiKey: "", openaiApiKey: "ok-legacy" });
    expect(withApiKeys(derived, { claudeApiKey: "", openaiApiKey: "ok-stored" }, { openaiApiKey: "ok-legacy" })).toMatchObject({ openaiApiKey: "ok-stored" });
  });
});
