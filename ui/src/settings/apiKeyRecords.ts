// The two records older versions kept model API keys in ("ai" and the legacy "summarize.llm"), as
// the file holds them. Moving the keys out of the file must find them where they are and empty
// them there, so this is the file's own value, never a repaired one; nothing else reads it.
import { getSetting, setSetting } from "./configStore";
import type { JsonValue } from "./json";

type KeyRecord = "ai" | "summarize.llm";

export const apiKeyRecords = {
  getSetting: <T>(key: KeyRecord, def: T): T => getSetting(key, def),
  setSetting: (key: KeyRecord, value: JsonValue): void => setSetting(key, value),
};
