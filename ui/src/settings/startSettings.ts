// The settings steps of a page's start: open the page's cache over the shell's store, run the
// one-time migrations over it, and read the display language as the file holds it.
import { configStore, loadSettings } from "./configStore";
import { runMigrations, type MigrationContext, type StorageLike } from "./migrations";
import { shellSettingsAccess } from "./shellAccess";

export function openPageSettings(): Promise<void> {
  return loadSettings(shellSettingsAccess());
}

/** The migrations read and rewrite the file's own values: they see the cache itself. */
export function runSettingsMigrations(storage: StorageLike, catalogue: MigrationContext["catalogue"]): void {
  runMigrations({ storage, settings: configStore(), catalogue });
}

/**
 * "general.displayLanguage" as stored (undefined when unset). The catalogue follows only a valid
 * language at start; an invalid one is replaced in the file by the preferences and is followed at
 * the next start, so this reads the file's own value rather than the repaired one.
 */
export function storedDisplayLanguage(): unknown {
  return configStore().getSetting<unknown>("general.displayLanguage", undefined);
}
