// Back to the first-run state: the settings file emptied, the model file that web storage names
// removed, all web storage cleared, and the page loaded afresh. Saved projects, logs and tools stay.
import {
  clearSettingsStoreFile,
  removeFile,
  resolveAppFolder,
} from "../../shell/frameServices";

export const SETTINGS_FILE = "app_config.json";
export const MODEL_PATH_KEY = "model_path";

export interface FactoryResetDeps {
  storage: Pick<Storage, "getItem" | "clear"> | null;
  clearSettings(): Promise<void>;
  /** The application's own data folders: only files inside them are removed. */
  appDataFolders(): Promise<string[]>;
  removeFile(path: string): Promise<unknown>;
  reload(): void;
}

/** The absolute path with "." and ".." resolved lexically, or null for a relative path. */
function lexicalAbsolute(path: string): string[] | null {
  if (!path.startsWith("/")) return null;
  const parts: string[] = [];
  for (const part of path.split("/")) {
    if (part === "" || part === ".") continue;
    if (part === "..") parts.pop();
    else parts.push(part);
  }
  return parts;
}

/** Whether `path` names an entry strictly below `folder` (both absolute). */
export function isInsideFolder(path: string, folder: string): boolean {
  const child = lexicalAbsolute(path);
  const parent = lexicalAbsolute(folder);
  if (!child || !parent || child.length <= parent.length) return false;
  return parent.every((part, i) => child[i] === part);
}

async function removeModelFile(path: string, deps: FactoryResetDeps): Promise<void> {
  try {
    const folders = await deps.appDataFolders();
    if (!folders.some((folder) => isInsideFolder(path, folder))) {
      // Web storage is writable by any page script; never delete a file outside our own folder.
      console.warn("factory reset: left the model file alone, it is outside the application's data folder:", path);
      return;
    }
    await deps.removeFile(path);
  } catch (err) {
    console.error("factory reset: failed to remove the model file:", err);
  }
}

/** Runs the reset; goes on past every failure and always ends by loading the page afresh. */
export async function runFactoryReset(deps: FactoryResetDeps): Promise<void> {
  let modelPath: string | null = null;
  try {
    modelPath = deps.storage?.getItem(MODEL_PATH_KEY) ?? null;
  } catch (err) {
    console.error("factory reset: failed to read web storage:", err);
  }
  try {
    await deps.clearSettings();
  } catch (err) {
    console.error("factory reset: failed to clear the settings:", err);
  }
  if (modelPath) await removeModelFile(modelPath, deps);
  try {
    deps.storage?.clear();
  } catch (err) {
    console.error("factory reset: failed to clear web storage:", err);
  }
  deps.reload();
}

function pageLocalStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export function pageFactoryResetDeps(): FactoryResetDeps {
  return {
    storage: pageLocalStorage(),
    clearSettings: () => clearSettingsStoreFile(SETTINGS_FILE),
    appDataFolders: async () => {
      const found = await Promise.allSettled([resolveAppFolder("AppData"), resolveAppFolder("AppLocalData")]);
      return found.flatMap((r) => (r.status === "fulfilled" && typeof r.value === "string" ? [r.value] : []));
    },
    removeFile,
    // The start route; the session storage (which keeps the browser front end's token) stays.
    reload: () => window.location.replace(new URL("/", window.location.href).href),
  };
}

/** Resets the application to its first-run state and reloads the page. */
export function factoryReset(): Promise<void> {
  return runFactoryReset(pageFactoryResetDeps());
}
