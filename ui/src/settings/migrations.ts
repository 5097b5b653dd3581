// One-time migrations of the settings: imports from the web storage of older installations and
// removal of settings of features that no longer exist. Each runs once per installation (the
// version of the last one applied is kept in web storage) and leaves the same result when it
// runs twice, so two windows starting together, or an unreadable version, do no harm.
import { isDisplayLanguage, type DisplayLanguage } from "./settingsKeys";
import { isJsonObject, jsonText, type JsonValue } from "./json";

export const MIGRATION_VERSION_KEY = "zuvo:migration-version";

export interface StorageLike {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

/** What the migrations need of the settings layer and of the message catalogue. */
export interface MigrationContext {
  storage: StorageLike;
  settings: {
    isSet(key: string): boolean;
    getSetting<T>(key: string, def: T): T;
    setSetting(key: string, value: JsonValue): void;
    deleteSetting(key: string): void;
  };
  catalogue: {
    /** The raw text of the catalogue's own locale entry in web storage (null when absent). */
    storedLocale(): string | null;
    /** Switches the catalogue's language without reloading the page. */
    setLocale(locale: DisplayLanguage): void;
  };
}

export interface Migration {
  version: number;
  run(context: MigrationContext): void;
}

/** Legacy web-storage key → settings key, in the order they are imported. */
export const legacySettingKeys: ReadonlyArray<readonly [string, string]> = [
  ["prefs_display_language", "general.displayLanguage"],
  ["prefs_theme", "general.theme"],
  ["prefs_first_localstorage_read", "general.firstRun"],
  ["prefs_skipped_setup", "general.skippedSetup"],
  ["prefs_model_path", "model.path"],
  ["prefs_model_display_names", "model.displayNames"],
  ["prefs_gpu_device", "model.gpuDevice"],
  ["prefs_no_gpu", "model.noGpu"],
  ["prefs_unload_timeout_minutes", "model.unloadTimeoutMinutes"],
  ["zuvo:model-download-prompt-dismissed", "model.downloadPromptDismissed"],
  ["prefs_modal_args", "transcription.modelOptions"],
  ["prefs_ffmpeg_options", "transcription.ffmpegOptions"],
  ["prefs_advanced_transcribe_options", "transcription.advancedOptions"],
  ["prefs_recent_languages", "transcription.recentLanguages"],
  ["prefs_diarize_enabled", "transcription.recognizeSpeakers"],
  ["prefs_stable_timestamps_enabled", "transcription.stableTimestamps"],
  ["prefs_sound_on_finish", "transcription.soundOnFinish"],
  ["prefs_focus_on_finish", "transcription.focusOnFinish"],
  ["prefs_save_transcripts", "transcription.saveTranscripts"],
  ["prefs_input_device_id", "recording.inputDeviceId"],
  ["prefs_output_device_id", "recording.outputDeviceId"],
  ["prefs_textarea_direction", "transcript.textDirection"],
  ["prefs_transcript_text_size", "transcript.textSize"],
  ["prefs_transcript_show_timestamps", "transcript.showTimestamps"],
  ["prefs_transcript_show_speakers", "transcript.showSpeakers"],
  ["prefs_text_format_transcript", "transcript.exportFormat"],
  ["prefs_text_format_summary", "transcript.summaryExportFormat"],
  ["prefs_transcript_tab", "transcript.tab"],
  ["prefs_hotkey_enabled", "dictation.enabled"],
  ["prefs_hotkey_shortcut", "dictation.shortcut"],
  ["prefs_hotkey_output_mode", "dictation.outputMode"],
  ["prefs_hotkey_activation_mode", "dictation.activationMode"],
  ["prefs_hotkey_normalize_output", "dictation.normalizeOutput"],
  ["prefs_llm_config", "summarize.llm"],
  ["prefs_ytdlp_version", "tools.ytDlpVersion"],
  ["prefs_should_check_ytdlp_version", "tools.checkYtDlpUpdates"],
  ["prefs_home_tab", "ui.homeTab"],
];

/** Settings of features that no longer exist, deleted in this order. */
export const removedSettingKeys: readonly string[] = [
  "general.skippedSetup",
  "model.path",
  "model.displayNames",
  "model.gpuDevice",
  "model.noGpu",
  "model.gpuOutOfMemoryModels",
  "model.unloadTimeoutMinutes",
  "server.cpuVariant",
  "model.downloadPromptDismissed",
  "transcription.ffmpegOptions",
  "transcription.stableTimestamps",
  "dictation.enabled",
  "dictation.shortcut",
  "dictation.outputMode",
  "dictation.activationMode",
  "dictation.normalizeOutput",
  "api.baseUrl",
  "handoff.enabled",
  "dictation_indicator_enabled",
  "models_folder",
];

type Parsed = { ok: true; value: JsonValue } | { ok: false };

function parseJson(text: string): Parsed {
  try {
    return { ok: true, value: JSON.parse(text) as JsonValue };
  } catch {
    return { ok: false };
  }
}

/** The catalogue takes the old display language unless the user already chose another one. */
function importDisplayLanguage({ storage, catalogue }: MigrationContext): void {
  const legacy = storage.getItem("prefs_display_language");
  if (legacy === null) return;
  const parsed = parseJson(legacy);
  if (!parsed.ok || !isDisplayLanguage(parsed.value)) return;
  const current = catalogue.storedLocale();
  if (parsed.value === current) return;
  if (current === null || current === "en-US" || !isDisplayLanguage(current)) catalogue.setLocale(parsed.value);
}

function importLegacySettings({ storage, settings }: MigrationContext): void {
  for (const [legacyKey, key] of legacySettingKeys) {
    const text = storage.getItem(legacyKey);
    if (text === null || settings.isSet(key)) continue;
    const parsed = parseJson(text);
    if (!parsed.ok) {
      console.warn("skipping unreadable setting during config migration:", legacyKey);
      continue;
    }
    settings.setSetting(key, parsed.value);
  }
}

function removeCustomRecordingLocation({ storage, settings }: MigrationContext): void {
  for (const key of ["recording.storeInDocuments", "recording.customPath"])
    if (settings.isSet(key)) settings.deleteSetting(key);
  storage.removeItem("prefs_store_record_in_documents");
  storage.removeItem("prefs_custom_recording_path");
}

function removeLeftovers({ settings }: MigrationContext): void {
  for (const key of removedSettingKeys) if (settings.isSet(key)) settings.deleteSetting(key);
  const key = "transcription.modelOptions";
  const options = settings.getSetting<JsonValue | undefined>(key, undefined);
  if (options === undefined || options === null) return;
  const lang = isJsonObject(options) && options.lang === "es-ES" ? "es-ES" : "es-US";
  const next = { lang };
  // An unchanged value is not written again: the file stays as it is.
  if (jsonText(options) !== jsonText(next)) settings.setSetting(key, next);
}

export const migrations: readonly Migration[] = [
  { version: 1, run: importDisplayLanguage },
  { version: 2, run: importLegacySettings },
  { version: 3, run: removeCustomRecordingLocation },
  { version: 4, run: removeLeftovers },
];

/** The version of the last migration applied: 0 when absent, not a whole number, or negative. */
export function readMigrationVersion(text: string | null): number {
  if (text === null || text.trim() === "") return 0;
  const n = Number(text);
  return Number.isSafeInteger(n) && n >= 0 ? n : 0;
}

/** Runs the migrations that have not run yet, recording the version after each one. */
export function runMigrations(context: MigrationContext, list: readonly Migration[] = migrations): void {
  let version: number;
  try {
    version = readMigrationVersion(context.storage.getItem(MIGRATION_VERSION_KEY));
  } catch {
    version = 0;
  }
  for (const migration of list) {
    if (migration.version <= version) continue;
    migration.run(context);
    try {
      context.storage.setItem(MIGRATION_VERSION_KEY, String(migration.version));
    } catch (err) {
      console.warn("settings: could not record the migration version:", err);
    }
  }
}
