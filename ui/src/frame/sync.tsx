// Effects of the page's root: the theme class and the tray menu follow the settings.
import { useEffect } from "react";
import { t } from "../i18n";
import { usePreferences, type Theme } from "../settings";
import { setTray, setWindowTheme } from "../shell/frameServices";
import { syncTray, trayLabels } from "./tray";

/** Puts the class "dark" on the root element for the dark theme, and tells the window's frame. */
export function useThemeClass(theme: Theme): void {
  useEffect(() => {
    document.documentElement.classList.toggle("dark", theme === "dark");
    void setWindowTheme(theme).catch(() => {
      // the window keeps its own frame colours
    });
  }, [theme]);
}

/**
 * Calls `set_tray` at mount and whenever "close to tray" or the display language changes, with the
 * labels in the language in use at that moment.
 */
export function useTraySync(closeToTray: boolean, displayLanguage: string): void {
  useEffect(() => {
    // The catalogue switches before the setting changes, so the labels are already in the new language.
    void syncTray(closeToTray, trayLabels((key) => t(key)), setTray);
  }, [closeToTray, displayLanguage]);
}

/** The theme class, from the preferences. */
export function ThemeSync() {
  useThemeClass(usePreferences().theme);
  return null;
}

/** The tray menu, from the preferences. */
export function TraySync() {
  const { closeToTray, displayLanguage } = usePreferences();
  useTraySync(closeToTray, displayLanguage);
  return null;
}
