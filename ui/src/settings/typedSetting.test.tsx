import { renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { defaultAiSettings } from "./aiSettings";
import { ConfigStore, setConfigStoreForTests } from "./configStore";
import type { JsonValue } from "./json";
import { defaultAutoExport, defaultExportOptions, settingsKeys, type SettingKey } from "./settingsKeys";
import { readSetting, useTypedSetting } from "./typedSetting";

/** The page's cache over a file holding `initial`; `writes` lists every write to the file. */
async function fileHolding(initial: Record<string, JsonValue>) {
  const writes: string[] = [];
  const store = new ConfigStore({
    open: async () => 1,
    entries: async () => Object.entries(initial),
    set: async (_rid, key) => void writes.push(`set ${key}`),
    delete: async (_rid, key) => void writes.push(`delete ${key}`),
    listenStoreChange: () => () => {},
    listenConfigChanged: () => () => {},
    eventsReady: async () => {},
  });
  await store.load();
  setConfigStoreForTests(store);
  return writes;
}

afterEach(() => setConfigStoreForTests(new ConfigStore(null)));

const wrongShapes: JsonValue[] = [null, 42, "bogus", {}, []];
const DEFAULT_MODEL_OPTIONS = { lang: "es-US" };
const NO_SUB_FOLDERS = { includeSubFolders: false };
const SHORTCUT = "CmdOrCtrl+Shift+R";

/** [key, what the file holds, what the page reads]. */
const cases: Array<[SettingKey, JsonValue, unknown]> = [
  ...wrongShapes.map((v): [SettingKey, JsonValue, unknown] => ["transcription.modelOptions", v, DEFAULT_MODEL_OPTIONS]),
  ["transcription.modelOptions", { lang: 7 }, DEFAULT_MODEL_OPTIONS],
  ["transcription.modelOptions", { lang: "en" }, DEFAULT_MODEL_OPTIONS],
  ["transcription.modelOptions", { lang: "es-ES", kept: 1 }, { lang: "es-ES", kept: 1 }],

  ...[null, 42, "bogus", []].map((v): [SettingKey, JsonValue, unknown] => ["transcription.advancedOptions", v, NO_SUB_FOLDERS]),
  ["transcription.advancedOptions", { includeSubFolders: "yes" }, NO_SUB_FOLDERS],
  ["transcription.advancedOptions", { includeSubFolders: true }, { includeSubFolders: true }],

  ...[42, "bogus", {}, [], "true", 1, null].map((v): [SettingKey, JsonValue, unknown] => ["transcription.recognizeSpeakers", v, false]),
  ["transcription.recognizeSpeakers", true, true],

  ...[null, 0, ""].map((v): [SettingKey, JsonValue, unknown] => ["transcription.saveTranscripts", v, true]),
  ["transcription.saveTranscripts", false, false],

  ...["bogus", "~/Transcripciones", "", "projects/court", 42, {}, []].map((v): [SettingKey, JsonValue, unknown] => ["transcription.projectsPath", v, null]),
  ["transcription.projectsPath", "/srv/court", "/srv/court"],
  ["transcription.projectsPath", "D:\\Court", "D:\\Court"],

  ...wrongShapes.map((v): [SettingKey, JsonValue, unknown] => ["transcription.autoExport", v, defaultAutoExport]),
  ["transcription.autoExport", { enabled: "yes", formats: "vtt", destination: "desk", folder: 3, replace: "no" }, defaultAutoExport],
  [
    "transcription.autoExport",
    { enabled: true, formats: ["pdf"], destination: "folder", folder: "/srv/out" },
    { enabled: true, formats: ["pdf"], destination: "folder", folder: "/srv/out", replace: false },
  ],

  ...[null, 42, "pdf", []].map((v): [SettingKey, JsonValue, unknown] => ["transcript.exportOptions", v, defaultExportOptions]),
  ["transcript.exportOptions", { format: 1, content: "all", theme: "blue", showTimestamps: "yes", showSpeakers: null }, defaultExportOptions],
  ["transcript.exportOptions", { format: "docx", theme: "dark" }, { ...defaultExportOptions, format: "docx", theme: "dark" }],

  ...wrongShapes.map((v): [SettingKey, JsonValue, unknown] => ["recording.shortcut", v === "bogus" ? 7 : v, SHORTCUT]),
  ["recording.shortcut", "Alt+F9", "Alt+F9"],

  ...[null, 42, "bogus", []].map((v): [SettingKey, JsonValue, unknown] => ["ai", v, defaultAiSettings()]),
  ["ai", { connection: { platform: "gemini" } }, defaultAiSettings()],

  ["general.displayLanguage", "fr-FR", "es-ES"],
  ["general.theme", "purple", settingsKeys["general.theme"].default],
  ["transcript.textDirection", "up", "ltr"],
  ["transcript.textSize", "huge", "md"],
  ["ui.homeTab", "video", "file"],
  ["transcription.modelOptions", { lang: "es-ES" }, { lang: "es-ES" }],
];

describe("the typed settings reader", () => {
  it.each(cases)("%s stored as %j reads repaired, and the file is left as it is", async (key, stored, expected) => {
    const writes = await fileHolding({ [key]: stored });
    expect(readSetting(key)).toEqual(expected);
    const { result } = renderHook(() => useTypedSetting(key));
    expect(result.current[0]).toEqual(expected);
    expect(writes).toEqual([]);
  });

  it("derives an unusable ai record from the settings of older installations", async () => {
    await fileHolding({ ai: null, "summarize.llm": { platform: "ollama", model: "llama3", enabled: true } });
    expect(readSetting("ai").connection).toMatchObject({ platform: "ollama", model: "llama3" });
  });
});
