// The page's one cache of the model API keys, over the shell's credential store. The first use
// (the start of the main window) also moves keys that older versions left in the settings file.
import { useEffect, useSyncExternalStore } from "react";
import type { AiConnection } from "../aiSettings";
import { configStore } from "../../settings/configStore";
import { LOCAL_OLLAMA_BASE } from "./aiSectionRules";
import { ApiKeyCache, moveApiKeysToStore, shellSecretStore, withApiKeys, type ApiKeyState } from "./apiKeys";

export const apiKeyCache = new ApiKeyCache(shellSecretStore, () => moveApiKeysToStore(configStore(), shellSecretStore));

/** The keys as the page knows them (read from the store on first use). */
export function useApiKeys(): ApiKeyState {
  useEffect(() => void apiKeyCache.load(), []);
  return useSyncExternalStore(apiKeyCache.subscribe, apiKeyCache.snapshot, apiKeyCache.snapshot);
}

/**
 * The connection record the language-model clients take: the stored one with its keys filled in
 * from the credential store, and the local machine's Ollama server while no address is set.
 */
export async function connectionWithKeys(connection: AiConnection): Promise<AiConnection> {
  const full = withApiKeys(connection, await apiKeyCache.keys());
  return full.ollamaBaseUrl.trim() === "" ? { ...full, ollamaBaseUrl: LOCAL_OLLAMA_BASE } : full;
}
