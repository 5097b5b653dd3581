// The credential store (the desktop's Secret Service): where the model API keys live, never in
// the settings file or web storage. Only the main window may call it. Each call fails with a
// readable error when the desktop has no Secret Service; a key is then kept nowhere.
import { callService } from "./services";

/** The stored text of a key, or null when none is stored. */
export function getSecret(name: string): Promise<string | null> {
  return callService<string | null>("secrets", "get", { name });
}

/** Stores (or replaces) a key. */
export async function setSecret(name: string, value: string): Promise<void> {
  await callService("secrets", "set", { name, value });
}

/** Removes a key; removing one that is not stored is no error. */
export async function deleteSecret(name: string): Promise<void> {
  await callService("secrets", "delete", { name });
}
