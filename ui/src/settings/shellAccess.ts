// The settings cache's access to the real shell: the store of "app_config.json" and the two
// change events.
import { eventsReady, listen, STORE_CHANGE_EVENT, storeDelete, storeEntries, storeLoad, storeSet } from "../shell";
import { CONFIG_FILE, CONFIG_STORE_OPTIONS, type SettingsStoreAccess } from "./configStore";
import type { JsonValue } from "./json";

export const CONFIG_CHANGED_EVENT = "config-changed";

export function shellSettingsAccess(): SettingsStoreAccess {
  return {
    open: () => storeLoad(CONFIG_FILE, CONFIG_STORE_OPTIONS),
    entries: (rid) => storeEntries<JsonValue>(rid),
    set: (rid, key, value) => storeSet(rid, key, value),
    delete: (rid, key) => storeDelete(rid, key),
    listenStoreChange: (handler) => listen(STORE_CHANGE_EVENT, (e) => handler(e.payload)),
    listenConfigChanged: (handler) => listen(CONFIG_CHANGED_EVENT, (e) => handler(e.payload)),
    eventsReady,
  };
}
