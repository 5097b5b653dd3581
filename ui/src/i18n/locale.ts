// The current locale of this page: resolved from the shared locale entry of web storage (both windows
// read and write it), else from what this page last set, else English. Switching needs no reload: the
// listeners re-render what they show.

export const locales = ["en-US", "es-ES"] as const;
export type Locale = (typeof locales)[number];
export const baseLocale: Locale = "en-US";

/** Web-storage entry shared by every window of the application; the factory reset clears it. */
export const LOCALE_STORAGE_KEY = "zuvo:locale";

let pageLocale: Locale | undefined;
const listeners = new Set<() => void>();

export function isLocale(value: unknown): value is Locale {
  return value === "en-US" || value === "es-ES";
}

function storage(): Storage | undefined {
  try {
    return globalThis.localStorage ?? undefined;
  } catch {
    // Storage can be disabled for the page; the in-memory value still works.
    return undefined;
  }
}

function readEntry(): Locale | undefined {
  let stored: string | null | undefined;
  try {
    stored = storage()?.getItem(LOCALE_STORAGE_KEY);
  } catch {
    return undefined;
  }
  if (typeof stored !== "string") return undefined;
  const lowered = stored.toLowerCase();
  return locales.find((locale) => locale.toLowerCase() === lowered);
}

function writeEntry(locale: Locale): void {
  try {
    storage()?.setItem(LOCALE_STORAGE_KEY, locale);
  } catch {
    // A full or unavailable storage leaves the page's own value in charge.
  }
}

export function getLocale(): Locale {
  const resolved = readEntry() ?? pageLocale ?? baseLocale;
  if (pageLocale === undefined) {
    // The first resolution fixes the page's locale and writes it back in its canonical spelling.
    pageLocale = resolved;
    writeEntry(resolved);
  }
  return resolved;
}

export function setLocale(locale: Locale, options?: { reload?: boolean }): void {
  const before = getLocale();
  pageLocale = locale;
  writeEntry(locale);
  for (const listener of [...listeners]) listener();
  if (options?.reload && locale !== before) globalThis.location?.reload();
}

/** Called after every setLocale of this page. */
export function subscribeLocale(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

/** Forgets the page's in-memory locale, as a fresh page would start; for tests. */
export function resetLocaleForTests(): void {
  pageLocale = undefined;
  listeners.clear();
}
