// The page's one cache of the model API keys, over the shell's credential store. Keys that older
// versions left in the settings file are moved out at the main window's start; the store itself
// is read only when a key is first needed (so a locked keyring asks only then).
import { useEffect, useSyncExternalStore } from "react";
import type { AiConnection } from "../../settings/aiSettings";
import { apiKeyRecords } from "../../settings/apiKeyRecords";
import { LOCAL_OLLAMA_BASE } from "./aiSectionRules";
import { ApiKeyCache, keysInSettingsOf, moveApiKeysToStore, shellSecretStore, withApiKeys, type ApiKeyField, type ApiKeyState } from "./apiKeys";

let moving: Promise<unknown> | null = null;

/** Moves keys found in the settings file to the credential store, once per page. */
export function moveApiKeysOutOfSettings(): Promise<unknown> {
  moving ??= moveApiKeysToStore(apiKeyRecords, shellSecretStore);
  return moving;
}

const newCache = () => new ApiKeyCache(shellSecretStore, moveApiKeysOutOfSettings);
let cache = newCache();

/** Takes a key typed by the user at once and stores it (an empty one removes its entry). */
export function setApiKey(field: ApiKeyField, value: string): Promise<void> {
  return cache.set(field, value);
}

/** The keys as the page knows them (read from the store on first use). */
export function useApiKeys(): ApiKeyState {
  const current = cache;
  useEffect(() => void current.load(), [current]);
  return useSyncExternalStore(current.subscribe, current.snapshot, current.snapshot);
}

/** The keys as far as the page has read them, without reading the store (clients rebuild on a change). */
export function useKnownApiKeys(): ApiKeyState {
  const current = cache;
  return useSyncExternalStore(current.subscribe, current.snapshot, current.snapshot);
}

/**
 * The connection record the language-model clients take: the stored one with its keys filled in
 * from the credential store (else from the settings file, while a key there could not move), and
 * the local machine's Ollama server while no address is set.
 */
export async function connectionWithKeys(connection: AiConnection): Promise<AiConnection> {
  const full = withApiKeys(connection, await cache.keys(), keysInSettingsOf(apiKeyRecords));
  return full.ollamaBaseUrl.trim() === "" ? { ...full, ollamaBaseUrl: LOCAL_OLLAMA_BASE } : full;
}

/** A fresh cache (component tests). */
export function resetApiKeysForTests(): void {
  moving = null;
  cache = newCache();
}
