// The tray menu speaks the interface language, however the display language changed.
import { act, render, waitFor } from "@testing-library/react";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { LOCALE_STORAGE_KEY, resetLocaleForTests } from "../../i18n/locale";
import { ConfigStore, configStore, setConfigStoreForTests, setSetting } from "../../settings/configStore";
import { PreferencesProvider, type PreferencesServices } from "../../settings";
import { TraySync } from "./sync";

const tray = vi.hoisted(() => ({ calls: [] as Array<{ enabled: boolean; labels: unknown }> }));
vi.mock("../../shell/frameServices", async (importOriginal) => ({
  ...(await importOriginal<typeof import("../../shell/frameServices")>()),
  setTray: async (enabled: boolean, labels: unknown) => {
    tray.calls.push({ enabled, labels });
    return null;
  },
}));

const quietPreferences: PreferencesServices = {
  keepAwakeStart: async () => null,
  keepAwakeStop: async () => null,
  readAnalytics: async () => undefined,
  writeAnalytics: async () => {},
};

const ENGLISH = { show: "Open Lexora AI", hide: "Hide Lexora AI", quit: "Quit Lexora AI" };
const SPANISH = { show: "Abrir Lexora AI", hide: "Ocultar Lexora AI", quit: "Salir de Lexora AI" };

beforeEach(() => {
  resetLocaleForTests();
  localStorage.setItem(LOCALE_STORAGE_KEY, "en-US");
  setConfigStoreForTests(new ConfigStore(null));
  setSetting("general.displayLanguage", "en-US");
  setSetting("general.closeToTray", true);
  tray.calls = [];
});

describe("TraySync", () => {
  it("renames the tray items when another program writes a new display language into the settings file", async () => {
    render(
      <PreferencesProvider services={quietPreferences}>
        <TraySync />
      </PreferencesProvider>,
    );
    await waitFor(() => expect(tray.calls).toEqual([{ enabled: true, labels: ENGLISH }]));

    // The backend's "config-changed": the whole file as it now reads.
    act(() => configStore().reconcile({ "general.displayLanguage": "es-ES", "general.closeToTray": true }));
    await waitFor(() => expect(tray.calls.at(-1)).toEqual({ enabled: true, labels: SPANISH }));
    // Never a call with the new language's setting and the old language's labels.
    expect(tray.calls.slice(1)).not.toContainEqual({ enabled: true, labels: ENGLISH });

    act(() => configStore().reconcile({ "general.displayLanguage": "es-ES", "general.closeToTray": false }));
    await waitFor(() => expect(tray.calls.at(-1)).toEqual({ enabled: false, labels: SPANISH }));
  });
});
