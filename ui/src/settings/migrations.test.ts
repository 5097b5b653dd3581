import { describe, expect, it, vi } from "vitest";
import { ConfigStore } from "./configStore";
import type { JsonValue } from "./json";
import {
  legacySettingKeys,
  MIGRATION_VERSION_KEY,
  migrations,
  readMigrationVersion,
  removedSettingKeys,
  runMigrations,
  type MigrationContext,
} from "./migrations";

class MemoryStorage {
  readonly items = new Map<string, string>();
  constructor(initial: Record<string, string> = {}) {
    for (const [k, v] of Object.entries(initial)) this.items.set(k, v);
  }
  getItem(key: string) {
    return this.items.get(key) ?? null;
  }
  setItem(key: string, value: string) {
    this.items.set(key, value);
  }
  removeItem(key: string) {
    this.items.delete(key);
  }
}

/** A settings cache that starts from `settings` (no shell behind it) and a catalogue stand-in. */
async function context(storage: Record<string, string>, settings: Record<string, JsonValue> = {}, locale: string | null = null) {
  const cache = new ConfigStore({
    open: async () => 1,
    entries: async () => Object.entries(settings),
    set: async () => null,
    delete: async () => true,
    listenStoreChange: () => () => {},
    listenConfigChanged: () => () => {},
    eventsReady: async () => {},
  });
  await cache.load();
  const setLocale = vi.fn();
  const ctx: MigrationContext = {
    storage: new MemoryStorage(storage),
    settings: cache,
    catalogue: { storedLocale: () => locale, setLocale },
  };
  return { ctx, cache, setLocale, storage: ctx.storage as MemoryStorage };
}

describe("migration version", () => {
  it.each([
    [null, 0],
    ["", 0],
    ["2", 2],
    ["2.5", 0],
    ["-1", 0],
    ["x", 0],
    ["4", 4],
    ["9", 9],
  ])("%j reads as %i", (text, version) => {
    expect(readMigrationVersion(text)).toBe(version);
  });

  it.each([
    ["2", [3, 4]],
    ["2.5", [1, 2, 3, 4]],
    ["-1", [1, 2, 3, 4]],
    ["x", [1, 2, 3, 4]],
    ["4", []],
    ["9", []],
  ])("stored %j runs %j and records each version as it goes", async (stored, expected) => {
    const { ctx, storage } = await context({ [MIGRATION_VERSION_KEY]: stored });
    const ran: number[] = [];
    const seen: Array<string | null> = [];
    runMigrations(
      ctx,
      migrations.map((m) => ({
        version: m.version,
        run: () => {
          ran.push(m.version);
          seen.push(storage.getItem(MIGRATION_VERSION_KEY));
        },
      })),
    );
    expect(ran).toEqual(expected);
    // Before each migration the previous one's version is already written.
    if (expected.length > 1) expect(seen.slice(1)).toEqual(expected.slice(0, -1).map(String));
    expect(storage.getItem(MIGRATION_VERSION_KEY)).toBe(expected.length ? "4" : stored);
  });
});

describe("migration 1: the catalogue's display language", () => {
  it.each([
    { legacy: '"es-ES"', locale: null, switched: "es-ES" },
    { legacy: '"es-ES"', locale: "en-US", switched: "es-ES" },
    { legacy: '"es-ES"', locale: "fr-FR", switched: "es-ES" },
    { legacy: '"en-US"', locale: "es-ES", switched: null },
    { legacy: '"es-ES"', locale: "es-ES", switched: null },
    { legacy: '"de-DE"', locale: null, switched: null },
    { legacy: "es-ES", locale: null, switched: null },
  ])("legacy $legacy with catalogue $locale → $switched", async ({ legacy, locale, switched }) => {
    const { ctx, setLocale } = await context({ prefs_display_language: legacy, [MIGRATION_VERSION_KEY]: "0" }, {}, locale);
    runMigrations(ctx, [migrations[0]]);
    if (switched) expect(setLocale).toHaveBeenCalledWith(switched);
    else expect(setLocale).not.toHaveBeenCalled();
  });
});

describe("migration 2: settings from web storage", () => {
  it("has the 37 rows of legacy keys", () => {
    expect(legacySettingKeys).toHaveLength(37);
    expect(legacySettingKeys[0]).toEqual(["prefs_display_language", "general.displayLanguage"]);
    expect(legacySettingKeys[36]).toEqual(["prefs_home_tab", "ui.homeTab"]);
  });

  it.each<{ name: string; storage: Record<string, string>; settings: Record<string, JsonValue>; key: string; after: JsonValue | undefined }>([
    { name: "JSON text is copied", storage: { prefs_theme: '"dark"' }, settings: {}, key: "general.theme", after: "dark" },
    { name: "a bare word is skipped", storage: { prefs_theme: "dark" }, settings: {}, key: "general.theme", after: undefined },
    { name: "a set key is kept", storage: { prefs_theme: '"dark"' }, settings: { "general.theme": "light" }, key: "general.theme", after: "light" },
    { name: "a stored null counts as set", storage: { prefs_theme: '"dark"' }, settings: { "general.theme": null }, key: "general.theme", after: null },
    { name: "objects are copied whole", storage: { prefs_llm_config: '{"platform":"ollama"}' }, settings: {}, key: "summarize.llm", after: { platform: "ollama" } },
  ])("$name", async ({ storage, settings, key, after }) => {
    const warn = vi.spyOn(console, "warn").mockImplementation(() => {});
    const { ctx, cache, storage: web } = await context(storage, settings);
    runMigrations(ctx, [migrations[1]]);
    expect(cache.getSetting(key, undefined)).toEqual(after);
    if (storage.prefs_theme === "dark") expect(warn).toHaveBeenCalledWith("skipping unreadable setting during config migration:", "prefs_theme");
    // Legacy keys stay in web storage.
    for (const k of Object.keys(storage)) expect(web.getItem(k)).not.toBeNull();
  });
});

describe("migrations 3 and 4: removed features", () => {
  it("drops the custom recording location from settings and web storage", async () => {
    const { ctx, cache, storage } = await context(
      { prefs_store_record_in_documents: "true", prefs_custom_recording_path: '"/x"', other: "1" },
      { "recording.storeInDocuments": true, "recording.customPath": "/x", "general.theme": "dark" },
    );
    runMigrations(ctx, [migrations[2]]);
    expect(cache.snapshot()).toEqual({ "general.theme": "dark" });
    expect([...storage.items.keys()].sort()).toEqual(["other", MIGRATION_VERSION_KEY].sort());
  });

  it.each([
    [{ lang: "en", extra: true }, { lang: "es-US" }],
    [{ lang: "es-ES", model: "x" }, { lang: "es-ES" }],
    [{ lang: "es-es" }, { lang: "es-US" }],
    ["es-ES", { lang: "es-US" }],
    [null, null],
  ])("transcription options %j become %j", async (stored, after) => {
    const { ctx, cache } = await context({}, { "transcription.modelOptions": stored as JsonValue });
    runMigrations(ctx, [migrations[3]]);
    expect(cache.getSetting("transcription.modelOptions", "unset")).toEqual(after);
  });

  it("deletes the 20 leftover keys and keeps everything else", async () => {
    expect(removedSettingKeys).toHaveLength(20);
    const leftovers = Object.fromEntries(removedSettingKeys.map((k) => [k, 1]));
    const { ctx, cache } = await context({}, { ...leftovers, "general.theme": "dark" });
    runMigrations(ctx, [migrations[3]]);
    expect(cache.snapshot()).toEqual({ "general.theme": "dark" });
  });

  it("a full run over legacy storage imports, then removes what migration 4 drops, and a second run changes nothing", async () => {
    const { ctx, cache } = await context({
      prefs_theme: '"dark"',
      prefs_model_path: '"/models/x.bin"',
      prefs_modal_args: '{"lang":"en","n":2}',
      prefs_hotkey_enabled: "true",
    });
    runMigrations(ctx);
    const after = cache.snapshot();
    expect(after).toEqual({ "general.theme": "dark", "transcription.modelOptions": { lang: "es-US" } });
    ctx.storage.setItem(MIGRATION_VERSION_KEY, "0");
    runMigrations(ctx);
    expect(cache.snapshot()).toEqual(after);
  });
});
