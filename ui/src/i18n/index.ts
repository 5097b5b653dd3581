// The message catalogue and the locales of the interface.
export { catalogue, type Message, type MessageKey } from "./catalogue";
export {
  LOCALE_STORAGE_KEY,
  baseLocale,
  getLocale,
  isLocale,
  locales,
  resetLocaleForTests,
  setLocale,
  subscribeLocale,
  type Locale,
} from "./locale";
export { insertParams, t, type MessageParams } from "./translate";
export { textDirection } from "./direction";
export { followLocaleInDocument } from "./documentLanguage";
export {
  chosenDisplayLanguage,
  displayLanguageOptions,
  displayLanguages,
  languageName,
  type DisplayLanguageOption,
} from "./displayLanguages";
export { LanguageFlags, languageFlag } from "./languageFlags";
export { useLocale, useT } from "./hooks";
