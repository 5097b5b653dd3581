// The transcription languages offered on the home screen: stored code and the code whose name is shown.
import type { PickerItem } from "../components/pickerSearch";

export const TranscriptionLanguages: ReadonlyArray<{ code: string; displayCode: string }> = [
  { code: "es-US", displayCode: "es-419" },
  { code: "es-ES", displayCode: "es-ES" },
];

const FALLBACK_CODE = "es-US";

/** The name of a language code in a display language, or undefined when the runtime has none. */
function displayName(code: string, inLocale: string): string | undefined {
  try {
    return new Intl.DisplayNames([inLocale], { type: "language" }).of(code);
  } catch {
    return undefined;
  }
}

function upperFirst(text: string, locale: string): string {
  return text.charAt(0).toLocaleUpperCase(locale) + text.slice(1);
}

/** The picker items, labelled in the display language (the code itself when the name is missing). */
export function transcriptionLanguageOptions(locale: string): PickerItem[] {
  return TranscriptionLanguages.map(({ code, displayCode }) => {
    const name = displayName(displayCode, locale);
    const englishName = displayName(displayCode, "en") ?? displayCode;
    return {
      code,
      label: name ? upperFirst(name, locale) : displayCode,
      keywords: [englishName],
      flagCode: code,
      flagName: englishName,
    };
  });
}

/** The code shown as chosen: the stored one when it is offered, else the first language (not written back). */
export function selectedTranscriptionLanguage(stored: unknown): string {
  return TranscriptionLanguages.some((l) => l.code === stored) ? (stored as string) : FALLBACK_CODE;
}
