// A setting of the key table for a component: the stored value when it has the key's type, else
// the key's default (a damaged file never reaches the screens with a value of the wrong type).
import { useCallback } from "react";
import { getSetting, setSetting, useSetting, type SettingUpdate } from "./configStore";
import type { JsonValue } from "./json";
import { validSetting, type SettingKey, type SettingValue } from "./settingsKeys";

export function readSetting<K extends SettingKey>(key: K): SettingValue<K> {
  return validSetting(key, getSetting<JsonValue | undefined>(key, undefined));
}

export function writeSetting<K extends SettingKey>(key: K, next: SettingUpdate<SettingValue<K>>): void {
  const value = typeof next === "function" ? (next as (current: SettingValue<K>) => SettingValue<K>)(readSetting(key)) : next;
  setSetting(key, value as unknown as JsonValue);
}

export function useTypedSetting<K extends SettingKey>(key: K): [SettingValue<K>, (next: SettingUpdate<SettingValue<K>>) => void] {
  const [stored] = useSetting<JsonValue | undefined>(key, undefined);
  const set = useCallback((next: SettingUpdate<SettingValue<K>>) => writeSetting(key, next), [key]);
  return [validSetting(key, stored), set];
}
