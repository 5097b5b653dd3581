import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LOCALE_STORAGE_KEY, getLocale, isLocale, resetLocaleForTests, setLocale, subscribeLocale } from "./locale";

// The storage both windows share, as the web view keeps it.
function memoryStorage(initial: Record<string, string> = {}): Storage {
  const values = new Map(Object.entries(initial));
  return {
    get length() {
      return values.size;
    },
    clear: () => values.clear(),
    getItem: (key) => values.get(key) ?? null,
    key: (index) => [...values.keys()][index] ?? null,
    removeItem: (key) => void values.delete(key),
    setItem: (key, value) => void values.set(key, String(value)),
  };
}

let storage: Storage;
let reload: ReturnType<typeof vi.fn>;

function startPage(entry?: string) {
  storage = memoryStorage(entry === undefined ? {} : { [LOCALE_STORAGE_KEY]: entry });
  reload = vi.fn();
  vi.stubGlobal("localStorage", storage);
  vi.stubGlobal("location", { reload });
  resetLocaleForTests();
}

beforeEach(() => startPage());
afterEach(() => {
  vi.unstubAllGlobals();
  resetLocaleForTests();
});

describe("current locale", () => {
  it.each([
    [undefined, "en-US", "en-US"],
    ["es-ES", "es-ES", "es-ES"],
    ["ES-ES", "es-ES", "es-ES"],
    ["en-us", "en-US", "en-US"],
    ["fr-FR", "en-US", "en-US"],
    ["", "en-US", "en-US"],
    ["es", "en-US", "en-US"],
  ])("entry %j resolves to %s and is written back as %s", (entry, locale, written) => {
    startPage(entry);
    expect(getLocale()).toBe(locale);
    expect(storage.getItem(LOCALE_STORAGE_KEY)).toBe(written);
  });

  it("falls back to the page's own locale when the entry names no locale", () => {
    setLocale("es-ES");
    storage.setItem(LOCALE_STORAGE_KEY, "fr-FR");
    expect(getLocale()).toBe("es-ES");
  });

  it("follows a locale another window wrote into the shared entry", () => {
    setLocale("en-US");
    storage.setItem(LOCALE_STORAGE_KEY, "es-ES");
    expect(getLocale()).toBe("es-ES");
  });

  it("works without web storage", () => {
    vi.stubGlobal("localStorage", undefined);
    expect(getLocale()).toBe("en-US");
    setLocale("es-ES");
    expect(getLocale()).toBe("es-ES");
  });
});

describe("setLocale", () => {
  it("stores the locale and tells the listeners, without reloading by default", () => {
    const listener = vi.fn();
    const unsubscribe = subscribeLocale(listener);
    setLocale("es-ES");
    expect(getLocale()).toBe("es-ES");
    expect(storage.getItem(LOCALE_STORAGE_KEY)).toBe("es-ES");
    expect(listener).toHaveBeenCalledTimes(1);
    expect(reload).not.toHaveBeenCalled();
    unsubscribe();
    setLocale("en-US");
    expect(listener).toHaveBeenCalledTimes(1);
  });

  it.each([
    ["es-ES", true],
    ["en-US", false],
  ] as const)("with reload asked, switching en-US to %s reloads: %s", (locale, reloads) => {
    getLocale();
    setLocale(locale, { reload: true });
    expect(reload).toHaveBeenCalledTimes(reloads ? 1 : 0);
  });
});

describe("isLocale", () => {
  it.each([
    ["en-US", true],
    ["es-ES", true],
    ["es-es", false],
    ["es-MX", false],
    ["", false],
    [null, false],
    [undefined, false],
    [42, false],
  ])("%j -> %s", (value, expected) => {
    expect(isLocale(value)).toBe(expected);
  });
});
