// The display languages offered by the settings dialog, with labels worked out when the list is shown.
import { catalogue, type MessageKey } from "./catalogue";
import { languageFlag } from "./languageFlags";
import { getLocale, type Locale } from "./locale";
import { t } from "./translate";

/** Display-language codes with their lower-case table names, in this order. */
export const displayLanguages: ReadonlyArray<{ code: Locale; name: string }> = [
  { code: "en-US", name: "english" },
  { code: "es-ES", name: "spanish (ES)" },
];

export interface DisplayLanguageOption {
  code: Locale;
  label: string;
  searchWords: string[];
  flag: string;
}

/**
 * The language-name message of a table name ("spanish (ES)" -> `languagespanish`), or the table name
 * itself when the catalogue has no such message.
 */
export function languageName(tableName: string): string {
  const key = "language" + tableName.replace(/\s*\([^)]*\)\s*$/, "").toLowerCase().replace(/[^a-z]/g, "");
  return Object.prototype.hasOwnProperty.call(catalogue, key) ? t(key as MessageKey) : tableName;
}

/** The name of a language written in that language, or undefined when the platform has none. */
function nativeName(code: string): string | undefined {
  try {
    const name = new Intl.DisplayNames([code], { type: "language" }).of(code);
    return name && name !== code ? name : undefined;
  } catch {
    return undefined;
  }
}

export function displayLanguageOptions(): DisplayLanguageOption[] {
  const current = getLocale();
  const options = displayLanguages.map(({ code, name }) => {
    const native = nativeName(code);
    const firstSubtag = code.split("-")[0].toLowerCase();
    return {
      code,
      label: code === current ? languageName(name) : (native ?? code),
      searchWords: [name, native ?? code, firstSubtag],
      flag: languageFlag(firstSubtag) ?? "",
    };
  });
  return options.sort((a, b) => a.label.localeCompare(b.label, current));
}

/** The option a select shows as chosen: the stored display language, else Spanish. */
export function chosenDisplayLanguage(stored: unknown): Locale {
  return displayLanguages.some(({ code }) => code === stored) ? (stored as Locale) : "es-ES";
}
