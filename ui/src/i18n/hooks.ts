// React bindings: components that read the locale re-render when this page switches it.
import { useCallback, useSyncExternalStore } from "react";
import { getLocale, subscribeLocale, type Locale } from "./locale";
import { t } from "./translate";

export function useLocale(): Locale {
  return useSyncExternalStore(subscribeLocale, getLocale, getLocale);
}

/** `t` bound to the current locale; a locale passed with the call still wins. */
export function useT(): typeof t {
  const locale = useLocale();
  return useCallback<typeof t>((key, params, explicit) => t(key, params, explicit ?? locale), [locale]);
}
