// The one way the page reads its settings: by key, answering a value of the key's type with the
// key's repair applied (settingsKeys.ts), so that what a control shows is what a feature does. The
// raw cache (configStore.ts) stays inside this folder; a repaired value is never written back, the
// file keeps what it holds until the user changes the setting.
import { useCallback, useMemo } from "react";
import { getSetting, setSetting, subscribeSetting, useSetting, type SettingListener, type SettingUpdate } from "./configStore";
import type { JsonValue } from "./json";
import { repairSetting, type SettingKey, type SettingValue, type StoredValue } from "./settingsKeys";

const stored = (key: string): StoredValue => getSetting<StoredValue>(key, undefined);

/** The key's value now, repaired. */
export function readSetting<K extends SettingKey>(key: K): SettingValue<K> {
  return repairSetting(key, stored(key), stored);
}

/** Stores a value, or a function of the current (repaired) value, under the key. */
export function writeSetting<K extends SettingKey>(key: K, next: SettingUpdate<SettingValue<K>>): void {
  const value = typeof next === "function" ? (next as (current: SettingValue<K>) => SettingValue<K>)(readSetting(key)) : next;
  setSetting(key, value as unknown as JsonValue);
}

/** Calls the listener whenever the key changes (read the new value with `readSetting`). */
export function onSettingChange(key: SettingKey, listener: SettingListener): () => void {
  return subscribeSetting(key, listener);
}

/** The key's value for a component, repaired and following every change, with its setter. */
export function useTypedSetting<K extends SettingKey>(key: K): [SettingValue<K>, (next: SettingUpdate<SettingValue<K>>) => void] {
  const [raw] = useSetting<StoredValue>(key, undefined);
  // One repaired value per stored value, so that a record keeps its identity between renders.
  const value = useMemo(() => repairSetting(key, raw, stored), [key, raw]);
  const set = useCallback((next: SettingUpdate<SettingValue<K>>) => writeSetting(key, next), [key]);
  return [value, set];
}
