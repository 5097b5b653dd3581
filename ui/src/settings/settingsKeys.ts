// Every key of "app_config.json" that the user interface reads or writes, with its default and a
// reader that keeps a value of the wrong type from reaching the screens: a hand-edited or damaged
// file must never break a page, so such a value reads as the default (the file keeps it until
// something is written).
import { isJsonObject, type JsonObject, type JsonValue } from "./json";

export type DisplayLanguage = "en-US" | "es-ES";
export const displayLanguages: readonly DisplayLanguage[] = ["en-US", "es-ES"];
export const DEFAULT_DISPLAY_LANGUAGE: DisplayLanguage = "es-ES";

export function isDisplayLanguage(value: unknown): value is DisplayLanguage {
  return value === "en-US" || value === "es-ES";
}

export type Theme = "light" | "dark";
export type TextDirection = "ltr" | "rtl";
export type TextSize = "sm" | "md" | "lg";
export type HomeTab = "file" | "record" | "link";
export type TranscriptionLanguage = "es-US" | "es-ES";

export interface ModelOptions {
  lang: TranscriptionLanguage;
}

/** Only `includeSubFolders` is read; other members are kept as stored. */
export interface AdvancedTranscribeOptions {
  includeSubFolders: boolean;
  [member: string]: JsonValue;
}

export type AutoExportDestination = "beside" | "projects" | "folder";

export interface AutoExportSettings {
  enabled: boolean;
  formats: string[];
  destination: AutoExportDestination;
  folder: string | null;
  replace: boolean;
}

export type ExportContent = "transcript" | "summary" | "both";

export interface ExportOptions {
  format: string;
  content: ExportContent;
  theme: Theme;
  showTimestamps: boolean;
  showSpeakers: boolean;
}

/** The operating system's colour scheme when this module loaded (the default theme follows it). */
const systemPrefersDark: boolean = (() => {
  try {
    return typeof window !== "undefined" && window.matchMedia?.("(prefers-color-scheme: dark)").matches === true;
  } catch {
    return false;
  }
})();

export const defaultAutoExport: AutoExportSettings = Object.freeze({
  enabled: false,
  formats: ["vtt"],
  destination: "beside",
  folder: null,
  replace: false,
}) as AutoExportSettings;

export const defaultExportOptions: ExportOptions = Object.freeze({
  format: "pdf",
  content: "transcript",
  theme: "light",
  showTimestamps: false,
  showSpeakers: true,
}) as ExportOptions;

// ---- value checks ----

type Check = (value: JsonValue) => boolean;
const isBoolean: Check = (v) => typeof v === "boolean";
const isString: Check = (v) => typeof v === "string";
const isFiniteNumber: Check = (v) => typeof v === "number" && Number.isFinite(v);
const isObject: Check = (v) => isJsonObject(v);
const orNull =
  (check: Check): Check =>
  (v) =>
    v === null || check(v);

/** The default of one key and the check its stored value must pass to be used. */
export interface SettingSpec<T> {
  default: T;
  valid: Check;
}

function entry<T>(def: T, valid: Check): SettingSpec<T> {
  return { default: def, valid };
}

/** Keys, defaults and checks. Defaults are never written into the file. */
export const settingsKeys = {
  "general.displayLanguage": entry<string>(DEFAULT_DISPLAY_LANGUAGE, isString),
  "general.theme": entry<Theme>(systemPrefersDark ? "dark" : "light", isString),
  "general.closeToTray": entry(false, isBoolean),
  "general.preventSleep": entry(false, isBoolean),
  "transcription.modelOptions": entry<ModelOptions>({ lang: "es-US" }, isObject),
  "transcription.advancedOptions": entry<AdvancedTranscribeOptions>({ includeSubFolders: false }, isObject),
  "transcription.recognizeSpeakers": entry(false, isBoolean),
  "transcription.soundOnFinish": entry(true, isBoolean),
  "transcription.focusOnFinish": entry(true, isBoolean),
  "transcription.saveTranscripts": entry(true, isBoolean),
  "transcription.projectsPath": entry<string | null>(null, orNull(isString)),
  "transcription.autoExport": entry<AutoExportSettings>(defaultAutoExport, isObject),
  "cloud.consentRemembered": entry(false, isBoolean),
  "recording.inputDeviceId": entry<string | null>(null, orNull(isString)),
  "recording.outputDeviceId": entry<string | null>(null, orNull(isString)),
  "recording.shortcutEnabled": entry(false, isBoolean),
  "recording.shortcut": entry("CmdOrCtrl+Shift+R", isString),
  "recording.meetingDetectionEnabled": entry(false, isBoolean),
  "recording.autoTranscribeAfterRecording": entry(false, isBoolean),
  "transcript.textDirection": entry<TextDirection>("ltr", isString),
  "transcript.textSize": entry<TextSize>("md", isString),
  "transcript.showTimestamps": entry(true, isBoolean),
  "transcript.showSpeakers": entry(true, isBoolean),
  "transcript.exportOptions": entry<ExportOptions>(defaultExportOptions, isObject),
  "player.playbackRate": entry(1, isFiniteNumber),
  "tools.ytDlpVersion": entry<string | null>(null, orNull(isString)),
  "tools.checkYtDlpUpdates": entry(true, isBoolean),
  "tools.ytDlpLastUpdateCheck": entry(0, isFiniteNumber),
  "tools.ytDlpDeclinedVersion": entry<string | null>(null, orNull(isString)),
  "ui.homeTab": entry<HomeTab>("file", isString),
  // Legacy keys, read (never written) to derive the default of "ai".
  "summarize.llm": entry<JsonObject | null>(null, orNull(isObject)),
  "summarize.autoOnFinish": entry(false, isBoolean),
} as const;

export type SettingKey = keyof typeof settingsKeys;
export type SettingValue<K extends SettingKey> = (typeof settingsKeys)[K]["default"] extends infer D
  ? D extends boolean
    ? boolean
    : D extends number
      ? number
      : D
  : never;

/** The language-model settings (their shape belongs to the AI settings) and the analytics switch. */
export const AI_KEY = "ai";
/** Plain key written outside the settings layer (the preferences' analytics switch). */
export const ANALYTICS_KEY = "analytics_enabled";
export const DEFAULT_ANALYTICS_ENABLED = true;

/** A stored value when it passes the key's check, else the key's default. Absent → default. */
export function validSetting<K extends SettingKey>(key: K, stored: JsonValue | undefined): SettingValue<K> {
  const entry = settingsKeys[key] as SettingSpec<SettingValue<K>>;
  if (stored === undefined || !entry.valid(stored)) return entry.default;
  return stored as SettingValue<K>;
}

/** Whether a stored value (present) has the wrong type for its key. */
export function isWrongType(key: SettingKey, stored: JsonValue): boolean {
  return !(settingsKeys[key] as SettingSpec<unknown>).valid(stored);
}

// ---- records with members ----

/** Lays the stored members of the right type over the defaults (a damaged member reads as its default). */
function overDefaults<T extends object>(defaults: T, stored: unknown, memberValid: Record<keyof T, Check>): T {
  if (!isJsonObject(stored)) return defaults;
  const out: Record<string, unknown> = { ...(defaults as Record<string, unknown>) };
  for (const [name, value] of Object.entries(stored)) {
    const check = (memberValid as Record<string, Check | undefined>)[name];
    if (check === undefined || check(value)) out[name] = value;
  }
  return out as T;
}

const isStringList: Check = (v) => Array.isArray(v) && v.every((item) => typeof item === "string");

/** `ExportOptions` as the screens use it: stored members win, missing ones take their defaults. */
export function mergeExportOptions(stored: unknown): ExportOptions {
  return overDefaults(defaultExportOptions, stored, {
    format: isString,
    content: isString,
    theme: isString,
    showTimestamps: isBoolean,
    showSpeakers: isBoolean,
  });
}

/** The auto-export settings with damaged members read as their defaults. */
export function readAutoExport(stored: unknown): AutoExportSettings {
  if (!isJsonObject(stored)) return defaultAutoExport;
  return overDefaults(defaultAutoExport, stored, {
    enabled: isBoolean,
    formats: isStringList,
    destination: isString,
    folder: orNull(isString),
    replace: isBoolean,
  });
}

/** The transcription language options: a `lang` that is not text reads as the default. */
export function readModelOptions(stored: unknown): ModelOptions {
  const def = settingsKeys["transcription.modelOptions"].default;
  if (!isJsonObject(stored) || typeof stored.lang !== "string") return def;
  return stored as unknown as ModelOptions;
}

/** The advanced options with `includeSubFolders` always a boolean. */
export function readAdvancedOptions(stored: unknown): AdvancedTranscribeOptions {
  if (!isJsonObject(stored)) return settingsKeys["transcription.advancedOptions"].default;
  return { ...stored, includeSubFolders: stored.includeSubFolders === true };
}
