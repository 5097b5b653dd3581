// The main window's preferences: one value and one setter per setting the screens share, read
// through the settings layer with the defaults of the key table. Besides offering them, the
// provider keeps the display language valid and in step with the catalogue, holds the
// "background" keep-awake request while sleep is prevented, and copies the legacy language-model
// settings once.
import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { aiSettingsFromLegacy, defaultAiSettings, readableAiSettings, type AiSettings } from "./aiSettings";
import { getLocale, setLocale, textDirection } from "../i18n";
import { errorText, keepAwakeStart, keepAwakeStop, storeGet, storeLoad, storeSave, storeSet } from "../shell";
import { getSetting, setSetting, useSetting, type SettingUpdate } from "./configStore";
import { CONFIG_FILE, CONFIG_STORE_OPTIONS } from "./configStore";
import { isJsonObject, type JsonValue } from "./json";
import {
  AI_KEY,
  ANALYTICS_KEY,
  DEFAULT_ANALYTICS_ENABLED,
  DEFAULT_DISPLAY_LANGUAGE,
  isDisplayLanguage,
  type AdvancedTranscribeOptions,
  type AutoExportSettings,
  type DisplayLanguage,
  type ExportOptions,
  type HomeTab,
  type ModelOptions,
  type TextDirection,
  type Theme,
} from "./settingsKeys";
import { useTypedSetting } from "./typedSetting";

export type Setter<T> = (next: SettingUpdate<T>) => void;

export interface Preferences {
  displayLanguage: DisplayLanguage;
  setDisplayLanguage: Setter<string>;
  theme: Theme;
  setTheme: Setter<Theme>;
  closeToTray: boolean;
  setCloseToTray: Setter<boolean>;
  preventSleep: boolean;
  setPreventSleep: Setter<boolean>;
  textAreaDirection: TextDirection;
  setTextAreaDirection: Setter<TextDirection>;
  homeTab: HomeTab;
  setHomeTab: Setter<HomeTab>;
  soundOnFinish: boolean;
  setSoundOnFinish: Setter<boolean>;
  focusOnFinish: boolean;
  setFocusOnFinish: Setter<boolean>;
  modelOptions: ModelOptions;
  setModelOptions: Setter<ModelOptions>;
  projectsPath: string | null;
  setProjectsPath: Setter<string | null>;
  autoExport: AutoExportSettings;
  setAutoExport: Setter<AutoExportSettings>;
  ai: AiSettings;
  setAi: Setter<AiSettings>;
  ytDlpVersion: string | null;
  setYtDlpVersion: Setter<string | null>;
  shouldCheckYtDlpVersion: boolean;
  setShouldCheckYtDlpVersion: Setter<boolean>;
  ytDlpLastUpdateCheck: number;
  setYtDlpLastUpdateCheck: Setter<number>;
  ytDlpDeclinedVersion: string | null;
  setYtDlpDeclinedVersion: Setter<string | null>;
  advancedTranscribeOptions: AdvancedTranscribeOptions;
  diarizeEnabled: boolean;
  setDiarizeEnabled: Setter<boolean>;
  exportOptions: ExportOptions;
  setExportOptions: Setter<ExportOptions>;
  saveTranscripts: boolean;
  setSaveTranscripts: Setter<boolean>;
  meetingDetectionEnabled: boolean;
  setMeetingDetectionEnabled: Setter<boolean>;
  autoTranscribeAfterRecording: boolean;
  setAutoTranscribeAfterRecording: Setter<boolean>;
  analyticsEnabled: boolean;
  setAnalyticsEnabled: Setter<boolean>;
}

export const PreferencesContext = createContext<Preferences | null>(null);

export function usePreferences(): Preferences {
  const preferences = useContext(PreferencesContext);
  if (!preferences) throw new Error("usePreferences needs a PreferencesProvider above it");
  return preferences;
}

/** What the provider asks of the backend (replaced in tests). */
export interface PreferencesServices {
  keepAwakeStart(tag: string, flags: { idle: boolean }): Promise<unknown>;
  keepAwakeStop(tag: string): Promise<unknown>;
  /** The stored "analytics_enabled" (undefined when absent). */
  readAnalytics(): Promise<JsonValue | undefined>;
  /** Sets "analytics_enabled" and saves the file at once. */
  writeAnalytics(value: boolean): Promise<void>;
}

export const shellPreferencesServices: PreferencesServices = {
  keepAwakeStart,
  keepAwakeStop,
  async readAnalytics() {
    const rid = await storeLoad(CONFIG_FILE, CONFIG_STORE_OPTIONS);
    const [value, exists] = await storeGet<JsonValue>(rid, ANALYTICS_KEY);
    return exists ? value : undefined;
  },
  async writeAnalytics(value) {
    const rid = await storeLoad(CONFIG_FILE, CONFIG_STORE_OPTIONS);
    await storeSet(rid, ANALYTICS_KEY, value);
    await storeSave(rid);
  },
};

const BACKGROUND_TAG = "background";

/** The language a stored value stands for: a valid one, the default when unset, null when invalid. */
function languageOf(stored: JsonValue | undefined): DisplayLanguage | null {
  if (stored === undefined) return DEFAULT_DISPLAY_LANGUAGE;
  return isDisplayLanguage(stored) ? stored : null;
}

function resolve<T>(next: SettingUpdate<T>, current: T): T {
  return typeof next === "function" ? (next as (c: T) => T)(current) : next;
}

/** Display language: value, validated setter, normalisation and the catalogue's language. */
function useDisplayLanguage(): [DisplayLanguage, Setter<string>] {
  const [stored] = useSetting<JsonValue | undefined>("general.displayLanguage", undefined);
  const language = languageOf(stored) ?? DEFAULT_DISPLAY_LANGUAGE;

  const setDisplayLanguage = useCallback<Setter<string>>((next) => {
    const current = languageOf(getSetting<JsonValue | undefined>("general.displayLanguage", undefined)) ?? DEFAULT_DISPLAY_LANGUAGE;
    const value = resolve(next, current as string);
    if (!isDisplayLanguage(value)) return;
    if (value !== getLocale()) setLocale(value, { reload: false });
    setSetting("general.displayLanguage", value);
  }, []);

  // A stored value that is no display language is replaced (the catalogue keeps its language
  // until the next start).
  useEffect(() => {
    if (stored !== undefined && !isDisplayLanguage(stored)) setSetting("general.displayLanguage", DEFAULT_DISPLAY_LANGUAGE);
  }, [stored]);

  // A valid language that arrives from elsewhere (the other window, an edit of the file) switches
  // the catalogue too, so the page never shows one language while the settings name another.
  // The normalisation above (from an invalid value) is not followed.
  const previous = useRef(stored);
  const lastSeenLocale = useRef<string>(getLocale());
  useEffect(() => {
    const before = previous.current;
    previous.current = stored;
    if (before === stored) return;
    const target = languageOf(stored);
    if (languageOf(before) !== null && target !== null && target !== getLocale()) setLocale(target, { reload: false });
    // Transcripts take the writing direction of the newly chosen language.
    const now = getLocale();
    if (now !== lastSeenLocale.current) {
      lastSeenLocale.current = now;
      setSetting("transcript.textDirection", textDirection(now));
    }
  }, [stored]);

  return [language, setDisplayLanguage];
}

function usePreventSleep(preventSleep: boolean, services: PreferencesServices): void {
  useEffect(() => {
    const fail = (err: unknown) => console.error("Keep awake failed: ", errorText(err));
    if (!preventSleep) {
      services.keepAwakeStop(BACKGROUND_TAG).catch(fail);
      return;
    }
    services.keepAwakeStart(BACKGROUND_TAG, { idle: true }).catch(fail);
    return () => {
      services.keepAwakeStop(BACKGROUND_TAG).catch(fail);
    };
  }, [preventSleep, services]);
}

function useAnalyticsSwitch(services: PreferencesServices): [boolean, Setter<boolean>] {
  const [enabled, setEnabled] = useState(DEFAULT_ANALYTICS_ENABLED);
  const current = useRef(enabled);
  const touched = useRef(false);
  useEffect(() => {
    let alive = true;
    services.readAnalytics().then(
      (value) => {
        // Only a boolean counts; the user's own choice made meanwhile wins.
        if (!alive || touched.current || typeof value !== "boolean") return;
        current.current = value;
        setEnabled(value);
      },
      (err: unknown) => console.error("Could not read analytics_enabled:", errorText(err)),
    );
    return () => {
      alive = false;
    };
  }, [services]);
  const set = useCallback<Setter<boolean>>(
    (next) => {
      const value = resolve(next, current.current);
      touched.current = true;
      current.current = value;
      setEnabled(value);
      services.writeAnalytics(value).catch((err: unknown) => console.error("Could not store analytics_enabled:", errorText(err)));
    },
    [services],
  );
  return [enabled, set];
}

function useAiSettings(): [AiSettings, Setter<AiSettings>] {
  // The default is computed once: from the legacy settings when they hold an object.
  const [fallback] = useState<AiSettings>(() => {
    const legacy = getSetting<JsonValue | undefined>("summarize.llm", undefined);
    if (!isJsonObject(legacy)) return defaultAiSettings();
    return aiSettingsFromLegacy(legacy, getSetting<JsonValue | undefined>("summarize.autoOnFinish", undefined));
  });
  const [stored] = useSetting<JsonValue | undefined>(AI_KEY, undefined);
  const value = useMemo(() => (isJsonObject(stored) ? readableAiSettings(stored) : fallback), [stored, fallback]);

  useEffect(() => {
    const ai = getSetting<JsonValue | undefined>(AI_KEY, undefined);
    const legacy = getSetting<JsonValue | undefined>("summarize.llm", undefined);
    if ((ai === undefined || ai === null) && legacy !== undefined && legacy !== null)
      setSetting(AI_KEY, fallback as unknown as JsonValue);
  }, [fallback]);

  const setAi = useCallback<Setter<AiSettings>>(
    (next) => {
      const now = getSetting<JsonValue | undefined>(AI_KEY, undefined);
      const currentValue = isJsonObject(now) ? readableAiSettings(now) : fallback;
      setSetting(AI_KEY, resolve(next, currentValue) as unknown as JsonValue);
    },
    [fallback],
  );
  return [value, setAi];
}

/**
 * "transcript.exportOptions" with its defaults filled in; every change stores the whole record (a
 * function setter receives the merged value, a plain value is stored as given).
 */
export function useExportOptions(): [ExportOptions, Setter<ExportOptions>] {
  return useTypedSetting("transcript.exportOptions");
}

export function PreferencesProvider({
  children,
  services = shellPreferencesServices,
}: {
  children: ReactNode;
  services?: PreferencesServices;
}) {
  const [displayLanguage, setDisplayLanguage] = useDisplayLanguage();
  const [theme, setTheme] = useTypedSetting("general.theme");
  const [closeToTray, setCloseToTray] = useTypedSetting("general.closeToTray");
  const [preventSleep, setPreventSleep] = useTypedSetting("general.preventSleep");
  const [textAreaDirection, setTextAreaDirection] = useTypedSetting("transcript.textDirection");
  const [homeTab, setHomeTab] = useTypedSetting("ui.homeTab");
  const [soundOnFinish, setSoundOnFinish] = useTypedSetting("transcription.soundOnFinish");
  const [focusOnFinish, setFocusOnFinish] = useTypedSetting("transcription.focusOnFinish");
  const [modelOptions, setModelOptions] = useTypedSetting("transcription.modelOptions");
  const [projectsPath, setProjectsPath] = useTypedSetting("transcription.projectsPath");
  const [autoExport, setAutoExport] = useTypedSetting("transcription.autoExport");
  const [ai, setAi] = useAiSettings();
  const [ytDlpVersion, setYtDlpVersion] = useTypedSetting("tools.ytDlpVersion");
  const [shouldCheckYtDlpVersion, setShouldCheckYtDlpVersion] = useTypedSetting("tools.checkYtDlpUpdates");
  const [ytDlpLastUpdateCheck, setYtDlpLastUpdateCheck] = useTypedSetting("tools.ytDlpLastUpdateCheck");
  const [ytDlpDeclinedVersion, setYtDlpDeclinedVersion] = useTypedSetting("tools.ytDlpDeclinedVersion");
  const [advancedTranscribeOptions] = useTypedSetting("transcription.advancedOptions");
  const [diarizeEnabled, setDiarizeEnabled] = useTypedSetting("transcription.recognizeSpeakers");
  const [exportOptions, setExportOptions] = useExportOptions();
  const [saveTranscripts, setSaveTranscripts] = useTypedSetting("transcription.saveTranscripts");
  const [meetingDetectionEnabled, setMeetingDetectionEnabled] = useTypedSetting("recording.meetingDetectionEnabled");
  const [autoTranscribeAfterRecording, setAutoTranscribeAfterRecording] = useTypedSetting("recording.autoTranscribeAfterRecording");
  const [analyticsEnabled, setAnalyticsEnabled] = useAnalyticsSwitch(services);

  usePreventSleep(preventSleep, services);

  const value: Preferences = {
    displayLanguage,
    setDisplayLanguage,
    theme,
    setTheme,
    closeToTray,
    setCloseToTray,
    preventSleep,
    setPreventSleep,
    textAreaDirection,
    setTextAreaDirection,
    homeTab,
    setHomeTab,
    soundOnFinish,
    setSoundOnFinish,
    focusOnFinish,
    setFocusOnFinish,
    modelOptions,
    setModelOptions,
    projectsPath,
    setProjectsPath,
    autoExport,
    setAutoExport,
    ai,
    setAi,
    ytDlpVersion,
    setYtDlpVersion,
    shouldCheckYtDlpVersion,
    setShouldCheckYtDlpVersion,
    ytDlpLastUpdateCheck,
    setYtDlpLastUpdateCheck,
    ytDlpDeclinedVersion,
    setYtDlpDeclinedVersion,
    advancedTranscribeOptions,
    diarizeEnabled,
    setDiarizeEnabled,
    exportOptions,
    setExportOptions,
    saveTranscripts,
    setSaveTranscripts,
    meetingDetectionEnabled,
    setMeetingDetectionEnabled,
    autoTranscribeAfterRecording,
    setAutoTranscribeAfterRecording,
    analyticsEnabled,
    setAnalyticsEnabled,
  };
  return <PreferencesContext.Provider value={value}>{children}</PreferencesContext.Provider>;
}
