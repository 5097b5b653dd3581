// The settings layer as the rest of the page uses it: the key table, the typed reader and the
// preferences. The raw cache (configStore.ts) is not offered here: every read goes through the reader.
export type { SettingUpdate } from "./configStore";
export * from "./json";
export * from "./settingsKeys";
export * from "./typedSetting";
export * from "./preferences";
