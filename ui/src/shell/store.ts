// The shell's settings-store service ("plugin:store|…") and its change notification.
import { callService } from "./services";

export const STORE_CHANGE_EVENT = "store://change";

export interface StoreLoadOptions {
  /** Save delay in milliseconds, or false for no automatic save. */
  autoSave?: number | boolean;
  defaults?: Record<string, unknown>;
}

/** Opens (or finds the open) store of a file below the configuration folder; resolves its id. */
export function storeLoad(path: string, options: StoreLoadOptions = {}): Promise<number> {
  return callService<number>("store", "load", { path, options });
}

export function storeEntries<V = unknown>(rid: number): Promise<Array<[string, V]>> {
  return callService<Array<[string, V]>>("store", "entries", { rid });
}

/** [value, exists]: value is null when the key is absent. */
export function storeGet<V = unknown>(rid: number, key: string): Promise<[V | null, boolean]> {
  return callService<[V | null, boolean]>("store", "get", { rid, key });
}

export function storeSet(rid: number, key: string, value: unknown): Promise<null> {
  return callService<null>("store", "set", { rid, key, value });
}

/** Resolves false when the key was absent. */
export function storeDelete(rid: number, key: string): Promise<boolean> {
  return callService<boolean>("store", "delete", { rid, key });
}

/** Writes the store's file at once. */
export function storeSave(rid: number): Promise<null> {
  return callService<null>("store", "save", { rid });
}
