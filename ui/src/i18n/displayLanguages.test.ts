import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { chosenDisplayLanguage, displayLanguageOptions, languageName } from "./displayLanguages";
import { LanguageFlags, languageFlag } from "./languageFlags";
import { resetLocaleForTests, setLocale } from "./locale";

beforeEach(() => {
  vi.stubGlobal("localStorage", undefined);
  resetLocaleForTests();
});
afterEach(() => {
  vi.unstubAllGlobals();
  resetLocaleForTests();
});

describe("displayLanguageOptions", () => {
  it("labels Spanish with its message and English with the platform's English name while Spanish is current", () => {
    setLocale("es-ES");
    expect(displayLanguageOptions()).toEqual([
      { code: "en-US", label: "American English", searchWords: ["english", "American English", "en"], flag: "🇺🇸" },
      { code: "es-ES", label: "Español", searchWords: ["spanish (ES)", "español de España", "es"], flag: "🇪🇸" },
    ]);
  });

  it("labels English with its message and Spanish with the platform's Spanish name while English is current", () => {
    setLocale("en-US");
    expect(displayLanguageOptions().map(({ code, label }) => [code, label])).toEqual([
      ["en-US", "English"],
      ["es-ES", "español de España"],
    ]);
  });

  it("labels an option with its code when the platform has no name for it", () => {
    setLocale("en-US");
    vi.stubGlobal("Intl", {
      ...Intl,
      DisplayNames: class {
        constructor() {
          throw new RangeError("no language names");
        }
      },
    });
    expect(displayLanguageOptions().map(({ label }) => label)).toEqual(["English", "es-ES"]);
  });
});

describe("languageName", () => {
  it.each([
    ["en-US", "english", "English"],
    ["en-US", "spanish (ES)", "Spanish"],
    ["es-ES", "spanish (ES)", "Español"],
    ["es-ES", "english", "Inglés"],
    ["en-US", "klingon", "klingon"],
  ] as const)("in %s names %j %j", (locale, tableName, name) => {
    setLocale(locale);
    expect(languageName(tableName)).toBe(name);
  });
});

describe("chosenDisplayLanguage", () => {
  it.each([
    ["en-US", "en-US"],
    ["es-ES", "es-ES"],
    ["fr-FR", "es-ES"],
    [undefined, "es-ES"],
  ])("%j -> %s", (stored, chosen) => {
    expect(chosenDisplayLanguage(stored)).toBe(chosen);
  });
});

describe("LanguageFlags", () => {
  it("maps 152 codes and names to 64 flags", () => {
    expect(Object.keys(LanguageFlags)).toHaveLength(152);
    expect(new Set(Object.values(LanguageFlags)).size).toBe(64);
  });

  it.each([
    ["ES", undefined, "🇪🇸"],
    ["es-US", "Spanish", "🇪🇸"],
    ["iw", undefined, "🇮🇱"],
    ["xx", "Filipino", "🇵🇭"],
    ["xx", "Klingon", undefined],
  ])("%s / %s -> %s", (code, name, flag) => {
    expect(languageFlag(code, name)).toBe(flag);
  });
});
