// Effects of the page's root: the theme class and the tray menu follow the settings.
import { useEffect } from "react";
import { t, useLocale, type Locale } from "../../i18n";
import { usePreferences, type Theme } from "../../settings";
import { setTray, setWindowTheme } from "../../shell/frameServices";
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
 * Calls `set_tray` at mount and whenever "close to tray" or the interface language changes, with
 * the labels in that language. It follows the catalogue's language rather than the setting: a
 * display language written into the settings file by another program reaches the setting first
 * and the catalogue only after, and the labels must be those of the catalogue's new language.
 */
export function useTraySync(closeToTray: boolean, locale: Locale): void {
  useEffect(() => {
    void syncTray(closeToTray, trayLabels((key) => t(key, undefined, locale)), setTray);
  }, [closeToTray, locale]);
}

/** The theme class, from the preferences. */
export function ThemeSync() {
  useThemeClass(usePreferences().theme);
  return null;
}

/** The tray menu, from the preferences. */
export function TraySync() {
  const { closeToTray } = usePreferences();
  useTraySync(closeToTray, useLocale());
  return null;
}
