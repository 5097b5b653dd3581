// The page's settings cache over the shell's settings store of "app_config.json". Components read
// it synchronously while rendering; writes go to the cache first and then to the store, one after
// another so the store ends with the last of them, and the cache follows every change made
// elsewhere: the other window and the backend (the store's "store://change"), and edits of the file
// on disk (the backend's "config-changed"). The store tells this page of its own writes too; those
// echoes are known by their value (the store sorts an object's members) and passed over, as they
// would bring back a value the page has already left.
import { useCallback, useRef, useSyncExternalStore } from "react";
import { isJsonObject, jsonText, sameJson, type JsonValue } from "./json";

export const CONFIG_FILE = "app_config.json";
/** The options this page opens the store with; the backend's open store keeps its own. */
export const CONFIG_STORE_OPTIONS = { autoSave: 300, defaults: {} } as const;
const LOG_PREFIX = "failed to load the config store:";

/** "store://change": a set or delete of one key by any holder of a store. */
export interface StoreChange {
  resourceId: number;
  key: string;
  value: JsonValue;
  exists: boolean;
}

type Unlisten = () => void;

/** What the cache needs of the shell (the real bridge, or a fake in tests). */
export interface SettingsStoreAccess {
  /** Opens the settings file's store; resolves with its resource id. */
  open(): Promise<number>;
  entries(rid: number): Promise<Array<[string, JsonValue]>>;
  set(rid: number, key: string, value: JsonValue): Promise<unknown>;
  delete(rid: number, key: string): Promise<unknown>;
  listenStoreChange(handler: (change: unknown) => void): Unlisten;
  listenConfigChanged(handler: (payload: unknown) => void): Unlisten;
  /** Resolves once events reach the page (changes sent earlier are not delivered). */
  eventsReady(): Promise<void>;
}

export type SettingListener = () => void;

type Pending = { kind: "store"; change: unknown } | { kind: "file"; payload: unknown };

/** What the store tells back of a write: the value set, or the key's deletion. */
type Echo = { deleted: false; value: JsonValue } | { deleted: true };
const DELETED: Echo = { deleted: true };
const sameEcho = (a: Echo, b: Echo) => (a.deleted || b.deleted ? a.deleted === b.deleted : sameJson(a.value, b.value));

export class ConfigStore {
  private readonly cache = new Map<string, JsonValue>();
  private readonly subscribers = new Map<string, Set<SettingListener>>();
  private rid: number | null = null;
  /** Events that arrive before the first listing are kept and applied after it, in order. */
  private pending: Pending[] | null = null;
  private unlisten: Unlisten[] = [];
  /** The end of this page's last write: each waits for the one before. */
  private writes: Promise<void> = Promise.resolve();
  /** Per key, what this page wrote and the store has not yet told back, oldest first. */
  private readonly unechoed = new Map<string, Echo[]>();

  constructor(private readonly access: SettingsStoreAccess | null) {}

  /** Opens the store, fills the cache and starts following changes. Never rejects. */
  async load(): Promise<void> {
    const access = this.access;
    if (!access) return;
    this.pending = [];
    try {
      // Listen first, so that nothing written between the listing and the subscription is lost.
      this.unlisten.push(
        access.listenStoreChange((change) => this.receive({ kind: "store", change })),
        access.listenConfigChanged((payload) => this.receive({ kind: "file", payload })),
      );
      this.rid = await access.open();
      await access.eventsReady().catch((err: unknown) => console.error(LOG_PREFIX, err));
      const entries = await access.entries(this.rid);
      for (const [key, value] of entries) this.put(key, value);
    } catch (err) {
      console.error(LOG_PREFIX, err);
    } finally {
      const pending = this.pending ?? [];
      this.pending = null;
      for (const item of pending) this.apply(item);
    }
  }

  /** Stops following changes (tests; a page keeps its cache for its whole life). */
  dispose(): void {
    for (const stop of this.unlisten) stop();
    this.unlisten = [];
  }

  /** Whether the store is open (writes reach the file). */
  get connected(): boolean {
    return this.rid !== null;
  }

  isSet(key: string): boolean {
    return this.cache.has(key);
  }

  /** The cached value (also a stored null), or the default when the key is not set. */
  getSetting<T>(key: string, def: T): T {
    return this.cache.has(key) ? (this.cache.get(key) as T) : def;
  }

  setSetting(key: string, value: JsonValue): void {
    this.put(key, value);
    this.notify(key);
    // As the store receives it: members that are undefined left out, a snapshot of the value now.
    const sent = JSON.parse(jsonText(value) ?? "null") as JsonValue;
    this.write(key, { deleted: false, value: sent }, (access, rid) => access.set(rid, key, value), `settings: could not store "${key}":`);
  }

  deleteSetting(key: string): void {
    this.cache.delete(key);
    this.notify(key);
    this.write(key, DELETED, (access, rid) => access.delete(rid, key), `settings: could not delete "${key}":`);
  }

  /** Sends a write after the page's earlier ones; its echo is awaited unless it fails or changes nothing. */
  private write(key: string, echo: Echo, send: (access: SettingsStoreAccess, rid: number) => Promise<unknown>, failure: string) {
    const { access, rid } = this;
    if (rid === null || !access) return;
    const awaited = this.unechoed.get(key) ?? [];
    awaited.push(echo);
    this.unechoed.set(key, awaited);
    this.writes = this.writes.then(() =>
      send(access, rid).then(
        // A deletion of an absent key is told to nobody.
        (answer) => {
          if (echo === DELETED && answer === false) this.passEcho(key, echo);
        },
        (err: unknown) => {
          this.passEcho(key, echo);
          console.warn(failure, err);
        },
      ),
    );
  }

  /** Whether the change is an echo this page awaits for the key (the oldest such); it is then no longer awaited. */
  private passEcho(key: string, echo: Echo): boolean {
    const awaited = this.unechoed.get(key);
    const at = awaited?.findIndex((candidate) => sameEcho(candidate, echo)) ?? -1;
    if (!awaited || at < 0) return false;
    awaited.splice(at, 1);
    if (awaited.length === 0) this.unechoed.delete(key);
    return true;
  }

  subscribeSetting(key: string, listener: SettingListener): () => void {
    let set = this.subscribers.get(key);
    if (!set) {
      set = new Set();
      this.subscribers.set(key, set);
    }
    // Wrapped, so that one function subscribed twice is removed once per returned function.
    const entry: SettingListener = () => listener();
    set.add(entry);
    return () => {
      const current = this.subscribers.get(key);
      if (!current) return;
      current.delete(entry);
      if (current.size === 0) this.subscribers.delete(key);
    };
  }

  /** A copy of every cached entry. */
  snapshot(): Record<string, JsonValue> {
    return Object.fromEntries(this.cache);
  }

  /** "store://change" of this page's store: the key's new value, or its removal. */
  applyStoreChange(change: unknown): void {
    if (!isJsonObject(change) || typeof change.key !== "string") return;
    if (this.rid === null || change.resourceId !== this.rid) return;
    const value = change.value === undefined ? null : change.value;
    if (this.passEcho(change.key, change.exists === false ? DELETED : { deleted: false, value })) return;
    if (change.exists === false) this.cache.delete(change.key);
    else this.put(change.key, value);
    this.notify(change.key);
  }

  /**
   * "config-changed": the whole file as the backend reloaded it. Every key whose JSON text differs
   * takes the file's value (or goes); the store is not written, the backend already holds it.
   */
  reconcile(payload: unknown): void {
    if (payload !== null && payload !== undefined && !isJsonObject(payload)) {
      console.warn("settings: ignored a config-changed payload that is not an object");
      return;
    }
    const file = (payload ?? {}) as Record<string, JsonValue>;
    const keys = new Set<string>([...this.cache.keys(), ...Object.keys(file)]);
    const changed: string[] = [];
    for (const key of keys) {
      const inFile = Object.prototype.hasOwnProperty.call(file, key);
      const before = this.cache.has(key) ? jsonText(this.cache.get(key)) : undefined;
      const after = inFile ? jsonText(file[key]) : undefined;
      if (before === after) continue;
      if (inFile) this.put(key, file[key]);
      else this.cache.delete(key);
      changed.push(key);
    }
    for (const key of changed) this.notify(key);
  }

  private receive(item: Pending): void {
    if (this.pending) this.pending.push(item);
    else this.apply(item);
  }

  private apply(item: Pending): void {
    if (item.kind === "store") this.applyStoreChange(item.change);
    else this.reconcile(item.payload);
  }

  private put(key: string, value: JsonValue): void {
    this.cache.set(key, value);
  }

  private notify(key: string): void {
    const set = this.subscribers.get(key);
    if (!set) return;
    for (const listener of [...set]) {
      try {
        listener();
      } catch (err) {
        console.error(`settings: a subscriber of "${key}" failed`, err);
      }
    }
  }
}

// ---- the page's one cache ----

let pageStore = new ConfigStore(null);

/** The page's settings cache (empty and unconnected until `loadSettings`). */
export function configStore(): ConfigStore {
  return pageStore;
}

/** Opens the page's settings cache over the shell's store; called once by the start sequence. */
export async function loadSettings(access: SettingsStoreAccess): Promise<void> {
  pageStore.dispose();
  pageStore = new ConfigStore(access);
  await pageStore.load();
}

/** Replaces the page's cache (component tests). */
export function setConfigStoreForTests(store: ConfigStore): void {
  pageStore = store;
}

export function getSetting<T>(key: string, def: T): T {
  return pageStore.getSetting(key, def);
}
export function setSetting(key: string, value: JsonValue): void {
  pageStore.setSetting(key, value);
}
export function deleteSetting(key: string): void {
  pageStore.deleteSetting(key);
}
export function subscribeSetting(key: string, listener: SettingListener): () => void {
  return pageStore.subscribeSetting(key, listener);
}

export type SettingUpdate<T> = T | ((current: T) => T);

/**
 * A setting for a component: its value (the default from the component's first use while the
 * key is not set) and a setter taking a value or a function of the current value.
 */
export function useSetting<T>(key: string, def: T): [T, (next: SettingUpdate<T>) => void] {
  const firstDefault = useRef(def).current;
  const store = pageStore;
  const subscribe = useCallback((listener: () => void) => store.subscribeSetting(key, listener), [store, key]);
  const value = useSyncExternalStore(
    subscribe,
    () => store.getSetting(key, firstDefault),
    () => store.getSetting(key, firstDefault),
  );
  const set = useCallback(
    (next: SettingUpdate<T>) => {
      const current = store.getSetting(key, firstDefault);
      const resolved = typeof next === "function" ? (next as (c: T) => T)(current) : next;
      store.setSetting(key, resolved as unknown as JsonValue);
    },
    [store, key, firstDefault],
  );
  return [value, set];
}
