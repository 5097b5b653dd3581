// The two model API keys: they live in the credential store (the shell's "secrets" service), one
// entry per key, and never in the settings file, web storage or the log. The stored "ai" value
// carries them empty; the connection a client receives has them filled in from the store.
import type { AiConnection } from "../../settings/aiSettings";
import { isJsonObject, type JsonObject, type JsonValue } from "../../settings/json";
import { deleteSecret, getSecret, setSecret } from "../../shell/secrets";
import { errorText } from "../../shell/errors";

export type ApiKeyField = "claudeApiKey" | "openaiApiKey";
export type ApiKeys = Record<ApiKeyField, string>;

export const API_KEY_FIELDS: readonly ApiKeyField[] = ["claudeApiKey", "openaiApiKey"];

/** The credential-store entry of each key. */
export const API_KEY_ENTRIES: Readonly<Record<ApiKeyField, string>> = {
  claudeApiKey: "claude-api-key",
  openaiApiKey: "openai-api-key",
};

export const NO_API_KEYS: ApiKeys = { claudeApiKey: "", openaiApiKey: "" };

/** What the keys need of the credential store (the shell's service; a fake in unit tests). */
export interface SecretStore {
  get(name: string): Promise<string | null>;
  set(name: string, value: string): Promise<void>;
  delete(name: string): Promise<void>;
}

export const shellSecretStore: SecretStore = { get: getSecret, set: setSecret, delete: deleteSecret };

export async function readApiKeys(store: SecretStore): Promise<ApiKeys> {
  const [claudeApiKey, openaiApiKey] = await Promise.all(API_KEY_FIELDS.map((field) => store.get(API_KEY_ENTRIES[field])));
  return { claudeApiKey: claudeApiKey ?? "", openaiApiKey: openaiApiKey ?? "" };
}

/** Stores a key; an empty one removes its entry. */
export async function writeApiKey(store: SecretStore, field: ApiKeyField, value: string): Promise<void> {
  if (value === "") await store.delete(API_KEY_ENTRIES[field]);
  else await store.set(API_KEY_ENTRIES[field], value);
}

// ---------------------------------------------------------------------------------------------
// Moving keys out of the settings file

/** The settings the move reads and rewrites ("ai" and the legacy "summarize.llm"). */
export interface KeySettings {
  getSetting<T>(key: string, def: T): T;
  setSetting(key: string, value: JsonValue): void;
}

const AI_KEY = "ai";
const LEGACY_KEY = "summarize.llm";

const keyIn = (record: JsonValue | undefined, field: ApiKeyField): string => {
  if (!isJsonObject(record)) return "";
  const value = record[field];
  return typeof value === "string" ? value : "";
};

const connectionOf = (ai: JsonValue | undefined): JsonValue | undefined => (isJsonObject(ai) ? ai.connection : undefined);

/**
 * The keys the settings file still holds, by field: the one in "ai" wins over the legacy one.
 * Fields without a key are absent.
 */
export function keysInSettings(ai: JsonValue | undefined, legacy: JsonValue | undefined): Partial<ApiKeys> {
  const found: Partial<ApiKeys> = {};
  for (const field of API_KEY_FIELDS) {
    const key = keyIn(connectionOf(ai), field) || keyIn(legacy, field);
    if (key !== "") found[field] = key;
  }
  return found;
}

/** The keys the settings file still holds (see `keysInSettings`). */
export const keysInSettingsOf = (settings: KeySettings): Partial<ApiKeys> =>
  keysInSettings(settings.getSetting<JsonValue | undefined>(AI_KEY, undefined), settings.getSetting<JsonValue | undefined>(LEGACY_KEY, undefined));

/** The value with the given key fields emptied (unchanged when it holds none of them). */
function withoutKeys(record: JsonObject, fields: readonly ApiKeyField[]): JsonObject {
  const next = { ...record };
  for (const field of fields) if (typeof next[field] === "string" && next[field] !== "") next[field] = "";
  return next;
}

/**
 * Moves every key found in the settings file into the credential store and empties it in the file.
 * A key whose storing fails stays in the file (the move is tried again at the next start), so a
 * missing credential store never loses it. Resolves to the fields that moved.
 */
export async function moveApiKeysToStore(settings: KeySettings, store: SecretStore): Promise<ApiKeyField[]> {
  const found = keysInSettingsOf(settings);
  const moved: ApiKeyField[] = [];
  for (const field of API_KEY_FIELDS) {
    const key = found[field];
    if (key === undefined) continue;
    try {
      await writeApiKey(store, field, key);
      moved.push(field);
    } catch (error) {
      console.error(`could not move the ${field === "claudeApiKey" ? "Claude" : "OpenAI-compatible"} API key to the credential store:`, errorText(error));
    }
  }
  if (moved.length === 0) return moved;
  // Read again: the settings may have changed while the store was busy.
  const ai = settings.getSetting<JsonValue | undefined>(AI_KEY, undefined);
  if (isJsonObject(ai) && isJsonObject(ai.connection)) {
    const connection = withoutKeys(ai.connection, moved);
    if (JSON.stringify(connection) !== JSON.stringify(ai.connection)) settings.setSetting(AI_KEY, { ...ai, connection });
  }
  const legacy = settings.getSetting<JsonValue | undefined>(LEGACY_KEY, undefined);
  if (isJsonObject(legacy)) {
    const cleaned = withoutKeys(legacy, moved);
    if (JSON.stringify(cleaned) !== JSON.stringify(legacy)) settings.setSetting(LEGACY_KEY, cleaned);
  }
  return moved;
}

// ---------------------------------------------------------------------------------------------
// The keys in memory, for the settings section and the clients

export interface ApiKeyState {
  keys: ApiKeys;
  /** True once the store has been read (or could not be). */
  loaded: boolean;
  /** The last failure of the credential store (reading or writing), as the page shows it. */
  error: string | null;
}

/**
 * The keys as the page knows them: read once from the credential store, changed by the settings
 * section. Writes go out one at a time per key, the latest value last, so fast typing never
 * leaves an older value stored.
 */
export class ApiKeyCache {
  private state: ApiKeyState = { keys: NO_API_KEYS, loaded: false, error: null };
  private listeners = new Set<() => void>();
  private loading: Promise<void> | null = null;
  private writing: Partial<Record<ApiKeyField, Promise<void>>> = {};
  private pending: Partial<Record<ApiKeyField, string>> = {};
  private edited = new Set<ApiKeyField>();

  constructor(
    private readonly store: SecretStore,
    /** Runs before the first read (the move out of the settings file). */
    private readonly beforeLoad: () => Promise<unknown> = async () => {},
  ) {}

  snapshot = (): ApiKeyState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  private update(next: Partial<ApiKeyState>) {
    this.state = { ...this.state, ...next };
    for (const listener of this.listeners) listener();
  }

  /** Reads the store once; later calls wait for that read. */
  load(): Promise<void> {
    this.loading ??= (async () => {
      try {
        await this.beforeLoad();
      } catch (error) {
        console.error("could not move the API keys out of the settings file:", errorText(error));
      }
      try {
        const stored = await readApiKeys(this.store);
        // A key typed while the store was being read is newer than the stored one.
        const keys = { ...stored };
        for (const field of this.edited) keys[field] = this.state.keys[field];
        this.update({ keys, loaded: true });
      } catch (error) {
        this.update({ loaded: true, error: errorText(error) });
      }
    })();
    return this.loading;
  }

  /** The keys once read. */
  async keys(): Promise<ApiKeys> {
    await this.load();
    return this.state.keys;
  }

  /** Takes a new key at once and stores it; resolves when the store has the latest value. */
  set(field: ApiKeyField, value: string): Promise<void> {
    this.edited.add(field);
    this.update({ keys: { ...this.state.keys, [field]: value } });
    this.pending[field] = value;
    return (this.writing[field] ??= this.drain(field));
  }

  private async drain(field: ApiKeyField): Promise<void> {
    try {
      while (this.pending[field] !== undefined) {
        const value = this.pending[field];
        delete this.pending[field];
        try {
          await writeApiKey(this.store, field, value);
          if (this.state.error !== null) this.update({ error: null });
        } catch (error) {
          this.update({ error: errorText(error) });
        }
      }
    } finally {
      delete this.writing[field];
    }
  }
}

/**
 * The connection with its two keys taken from the cache. A key still in the settings file (in the
 * connection, or `inFile`: "ai" or the legacy value) counts until it moved, so a key the
 * credential store could not take is still sent.
 */
export function withApiKeys(connection: AiConnection, keys: ApiKeys, inFile: Partial<ApiKeys> = {}): AiConnection {
  return {
    ...connection,
    claudeApiKey: keys.claudeApiKey || connection.claudeApiKey || inFile.claudeApiKey || "",
    openaiApiKey: keys.openaiApiKey || connection.openaiApiKey || inFile.openaiApiKey || "",
  };
}
