import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LOCALE_STORAGE_KEY, resetLocaleForTests, setLocale } from "./locale";
import { insertParams, t } from "./translate";

const values = new Map<string, string>();
beforeEach(() => {
  values.clear();
  vi.stubGlobal("localStorage", {
    getItem: (key: string) => values.get(key) ?? null,
    setItem: (key: string, value: string) => values.set(key, value),
  });
  resetLocaleForTests();
});
afterEach(() => {
  vi.unstubAllGlobals();
  resetLocaleForTests();
});

describe("t", () => {
  it.each([
    ["en-US", "{count} of {total} links could not be downloaded"],
    ["es-ES", "No se pudieron descargar {count} de {total} enlaces"],
    ["es-MX", "No se pudieron descargar {count} de {total} enlaces"],
    ["en-GB", "No se pudieron descargar {count} de {total} enlaces"],
    ["en-us", "No se pudieron descargar {count} de {total} enlaces"],
    ["fr-FR", "No se pudieron descargar {count} de {total} enlaces"],
  ])("with the locale %s reads %j", (locale, text) => {
    expect(t("linksSkipped", undefined, locale)).toBe(text);
  });

  it("uses the current locale when none is given", () => {
    expect(t("languagespanish")).toBe("Spanish");
    setLocale("es-ES");
    expect(t("languagespanish")).toBe("Español");
    values.set(LOCALE_STORAGE_KEY, "en-US");
    expect(t("languagespanish")).toBe("Spanish");
  });

  it("inserts the parameters", () => {
    expect(t("linksSkipped", { count: 2, total: "5" }, "en-US")).toBe("2 of 5 links could not be downloaded");
    expect(t("daysAgo", { days: 3 }, "es-ES")).toBe("hace 3 d");
    expect(t("confirmExit", undefined, "es-ES")).toBe("¿Quieres salir?\nSe perderán los cambios no guardados.");
  });
});

describe("insertParams", () => {
  it.each([
    [1234.5, "1234.5"],
    [-3, "-3"],
    [0, "0"],
    [1e21, "1000000000000000000000"],
    [1.5e-7, "0.00000015"],
  ])("writes the number %s as %s", (value, text) => {
    expect(insertParams("{count}", { count: value })).toBe(text);
  });

  it("inserts values as they are, once, and leaves unknown names", () => {
    expect(insertParams("{name} and {name}: {other}", { name: "{other}" })).toBe("{other} and {other}: {other}");
    expect(insertParams("{count} left", {})).toBe("{count} left");
    expect(insertParams("{constructor}", {})).toBe("{constructor}");
  });
});
