// The page's start, in each window: settings, migrations, the display language, the shortcuts of
// an earlier load of the page (main window only), then the first render. Each step starts when
// the one before it has finished; no failure stops the sequence.
import { DEFAULT_DISPLAY_LANGUAGE, isDisplayLanguage, type DisplayLanguage } from "../settings/settingsKeys";

export const MAIN_WINDOW = "main";
export const MEETING_PROMPT_WINDOW = "meeting-prompt";

export interface StartSteps {
  /** Opens the settings layer; logs its own failures and never rejects. */
  loadSettings(): Promise<void>;
  runMigrations(): void;
  /** "general.displayLanguage" as stored (undefined when unset). */
  storedDisplayLanguage(): unknown;
  setLocale(locale: DisplayLanguage): void;
  windowLabel(): string;
  unregisterAllShortcuts(): Promise<unknown>;
  render(): void;
}

export async function runStartSequence(steps: StartSteps): Promise<void> {
  try {
    await steps.loadSettings();
  } catch (err) {
    console.error("failed to load the config store:", err);
  }
  try {
    steps.runMigrations();
  } catch (err) {
    console.error("settings migrations failed:", err);
  }
  const stored = steps.storedDisplayLanguage();
  const language = stored === undefined ? DEFAULT_DISPLAY_LANGUAGE : stored;
  if (isDisplayLanguage(language)) steps.setLocale(language);
  if (steps.windowLabel() === MAIN_WINDOW) {
    try {
      await steps.unregisterAllShortcuts();
    } catch (err) {
      console.error("Failed to clear shortcuts from the previous webview:", err);
    }
  }
  steps.render();
}

/** Which page a window address asks for. */
export function pageForSearch(search: string): "meeting-prompt" | "main" {
  return new URLSearchParams(search).get("window") === MEETING_PROMPT_WINDOW ? "meeting-prompt" : "main";
}
