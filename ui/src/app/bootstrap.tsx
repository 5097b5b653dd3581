// The application bundle: importing it runs the start sequence of this window's page.
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { moveApiKeysOutOfSettings } from "../ai/settings/keyStore";
import { followLocaleInDocument, getLocale, LOCALE_STORAGE_KEY, setLocale } from "../i18n";
import { openPageSettings, runSettingsMigrations, storedDisplayLanguage } from "../settings/startSettings";
import { currentWindowLabel, exposePageBridge, unregisterAllShortcuts } from "../shell";
import { MAIN_WINDOW, runStartSequence } from "./startSequence";
import { WindowRoot } from "./WindowRoot";
// The interface font travels with the application: no network is needed to draw it.
import "@fontsource-variable/inter/opsz.css";
import "../styles.css";

function webStorage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** The desktop shell opens the page as "/index.html"; the application's only view is "/". */
function normaliseAddress(): void {
  const { pathname, search, hash } = window.location;
  if (pathname === "/index.html") window.history.replaceState(window.history.state, "", `/${search}${hash}`);
}

exposePageBridge();
normaliseAddress();

void runStartSequence({
  loadSettings: openPageSettings,
  runMigrations: () => {
    const storage = webStorage();
    if (!storage) return;
    runSettingsMigrations(storage, {
      storedLocale: () => storage.getItem(LOCALE_STORAGE_KEY),
      setLocale: (locale) => setLocale(locale, { reload: false }),
    });
    // Keys left in the settings file by older versions go to the credential store (main window only).
    if (currentWindowLabel() === MAIN_WINDOW) void moveApiKeysOutOfSettings();
  },
  storedDisplayLanguage,
  setLocale: (locale) => {
    if (locale !== getLocale()) setLocale(locale, { reload: false });
  },
  windowLabel: currentWindowLabel,
  unregisterAllShortcuts,
  render: () => {
    followLocaleInDocument(document.documentElement);
    createRoot(document.getElementById("root")!).render(
      <StrictMode>
        <WindowRoot search={window.location.search} />
      </StrictMode>,
    );
  },
});
