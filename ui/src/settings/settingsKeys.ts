// Every key of "app_config.json" that the user interface reads or writes, with its default and the
// repair that keeps a value of the wrong shape from reaching the screens and the features: a
// hand-edited or damaged file must never break a page, so such a value reads as the default (a
// record member by member). The file keeps what it holds until the user changes the setting.
import { aiSettingsFromLegacy, defaultAiSettings, readableAiSettings, type AiSettings } from "./aiSettings";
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
const oneOf =
  (allowed: readonly JsonValue[]): Check =>
  (v) =>
    allowed.includes(v);
const isStringList: Check = (v) => Array.isArray(v) && v.every((item) => typeof item === "string");

/**
 * A folder path the file services can take as it is: from the root, from a drive letter, or a
 * network share. "~", relative paths and "" name no folder by themselves.
 */
export function isAbsolutePath(value: unknown): value is string {
  return typeof value === "string" && (value.startsWith("/") || /^[A-Za-z]:[\\/]/.test(value) || value.startsWith("\\\\"));
}

const themes: readonly Theme[] = ["light", "dark"];
const textDirections: readonly TextDirection[] = ["ltr", "rtl"];
const textSizes: readonly TextSize[] = ["sm", "md", "lg"];
const homeTabs: readonly HomeTab[] = ["file", "record", "link"];
export const transcriptionLanguages: readonly TranscriptionLanguage[] = ["es-US", "es-ES"];
const autoExportDestinations: readonly AutoExportDestination[] = ["beside", "projects", "folder"];
const exportContents: readonly ExportContent[] = ["transcript", "summary", "both"];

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

/** `ExportOptions` as the screens use it: stored members win, missing or damaged ones take their defaults. */
export function mergeExportOptions(stored: unknown): ExportOptions {
  return overDefaults(defaultExportOptions, stored, {
    format: isString,
    content: oneOf(exportContents),
    theme: oneOf(themes),
    showTimestamps: isBoolean,
    showSpeakers: isBoolean,
  });
}

/** The auto-export settings with damaged members read as their defaults. */
export function readAutoExport(stored: unknown): AutoExportSettings {
  return overDefaults(defaultAutoExport, stored, {
    enabled: isBoolean,
    formats: isStringList,
    destination: oneOf(autoExportDestinations),
    folder: orNull(isString),
    replace: isBoolean,
  });
}

const defaultModelOptions: ModelOptions = Object.freeze({ lang: "es-US" }) as ModelOptions;

/** The transcription language options: a `lang` other than the two languages reads as the default. */
export function readModelOptions(stored: unknown): ModelOptions {
  if (!isJsonObject(stored)) return defaultModelOptions;
  const lang = transcriptionLanguages.find((code) => code === stored.lang) ?? defaultModelOptions.lang;
  return { ...stored, lang };
}

const defaultAdvancedOptions: AdvancedTranscribeOptions = Object.freeze({ includeSubFolders: false }) as AdvancedTranscribeOptions;

/** The advanced options with `includeSubFolders` always a boolean. */
export function readAdvancedOptions(stored: unknown): AdvancedTranscribeOptions {
  if (!isJsonObject(stored)) return defaultAdvancedOptions;
  return { ...stored, includeSubFolders: stored.includeSubFolders === true };
}

// ---- the key table ----

/** A stored value as the page receives it: a JSON value, or undefined when the file does not hold the key. */
export type StoredValue = JsonValue | undefined;
/** Another key's stored value (the default of "ai" derives from the legacy keys). */
export type StoredLookup = (key: string) => StoredValue;

/** The default of one key and the repair that turns whatever the file holds into a value of the key's type. */
export interface SettingSpec<T> {
  default: T;
  read(stored: StoredValue, lookup: StoredLookup): T;
}

/** A key whose whole value passes a check, else reads as the default. */
function checked<T>(def: T, valid: Check): SettingSpec<T> {
  return { default: def, read: (stored) => (stored !== undefined && valid(stored) ? (stored as T) : def) };
}

/** A record whose own reader repairs it member by member (and gives the default for anything else). */
function record<T>(def: T, repair: (stored: unknown) => T): SettingSpec<T> {
  return { default: def, read: (stored) => repair(stored) };
}

/** The language-model settings (their shape belongs to the AI settings). */
export const AI_KEY = "ai";
/** The language-model settings of older installations: read, never written, to derive the default of "ai". */
const LEGACY_AI_KEY = "summarize.llm";
const LEGACY_AI_AUTO_KEY = "summarize.autoOnFinish";

/** "ai": the stored record repaired member by member, else the value derived from the legacy keys. */
function readAi(stored: StoredValue, lookup: StoredLookup): AiSettings {
  if (isJsonObject(stored)) return readableAiSettings(stored);
  return aiSettingsFromLegacy(lookup(LEGACY_AI_KEY), lookup(LEGACY_AI_AUTO_KEY));
}

/** Keys, defaults and repairs. Neither a default nor a repaired value is ever written into the file. */
export const settingsKeys = {
  "general.displayLanguage": checked<DisplayLanguage>(DEFAULT_DISPLAY_LANGUAGE, oneOf(displayLanguages)),
  "general.theme": checked<Theme>(systemPrefersDark ? "dark" : "light", oneOf(themes)),
  "general.closeToTray": checked(false, isBoolean),
  "general.preventSleep": checked(false, isBoolean),
  "transcription.modelOptions": record(defaultModelOptions, readModelOptions),
  "transcription.advancedOptions": record(defaultAdvancedOptions, readAdvancedOptions),
  "transcription.recognizeSpeakers": checked(false, isBoolean),
  "transcription.soundOnFinish": checked(true, isBoolean),
  "transcription.focusOnFinish": checked(true, isBoolean),
  "transcription.saveTranscripts": checked(true, isBoolean),
  // null: the default projects folder, which is also what a path that names no folder by itself reads as.
  "transcription.projectsPath": checked<string | null>(null, orNull(isAbsolutePath)),
  "transcription.autoExport": record(defaultAutoExport, readAutoExport),
  "cloud.consentRemembered": checked(false, isBoolean),
  "recording.inputDeviceId": checked<string | null>(null, orNull(isString)),
  "recording.outputDeviceId": checked<string | null>(null, orNull(isString)),
  "recording.shortcutEnabled": checked(false, isBoolean),
  "recording.shortcut": checked("CmdOrCtrl+Shift+R", isString),
  "recording.meetingDetectionEnabled": checked(false, isBoolean),
  "recording.autoTranscribeAfterRecording": checked(false, isBoolean),
  "transcript.textDirection": checked<TextDirection>("ltr", oneOf(textDirections)),
  "transcript.textSize": checked<TextSize>("md", oneOf(textSizes)),
  "transcript.showTimestamps": checked(true, isBoolean),
  "transcript.showSpeakers": checked(true, isBoolean),
  "transcript.exportOptions": record(defaultExportOptions, mergeExportOptions),
  "player.playbackRate": checked(1, isFiniteNumber),
  [AI_KEY]: { default: defaultAiSettings(), read: readAi } as SettingSpec<AiSettings>,
  "tools.ytDlpVersion": checked<string | null>(null, orNull(isString)),
  "tools.checkYtDlpUpdates": checked(true, isBoolean),
  "tools.ytDlpLastUpdateCheck": checked(0, isFiniteNumber),
  "tools.ytDlpDeclinedVersion": checked<string | null>(null, orNull(isString)),
  "ui.homeTab": checked<HomeTab>("file", oneOf(homeTabs)),
  [LEGACY_AI_KEY]: checked<JsonObject | null>(null, orNull(isObject)),
  [LEGACY_AI_AUTO_KEY]: checked(false, isBoolean),
} as const;

export type SettingKey = keyof typeof settingsKeys;
/** The type a key reads as. */
export type SettingValue<K extends SettingKey> = ReturnType<(typeof settingsKeys)[K]["read"]>;

/** A stored value (undefined: absent) as the page uses it, repaired by its key's rule. */
export function repairSetting<K extends SettingKey>(key: K, stored: StoredValue, lookup: StoredLookup = () => undefined): SettingValue<K> {
  return (settingsKeys[key] as unknown as SettingSpec<SettingValue<K>>).read(stored, lookup);
}

/** Plain key written outside the settings layer (the preferences' analytics switch). */
export const ANALYTICS_KEY = "analytics_enabled";
export const DEFAULT_ANALYTICS_ENABLED = true;
