// Writing direction of a locale: the platform's locale information when it knows it, else the
// right-to-left languages by their first subtag.
import { getLocale } from "./locale";

const rightToLeftLanguages = new Set(["ar", "dv", "fa", "he", "ks", "ku", "ps", "sd", "ug", "ur", "yi"]);

type TextInfo = { direction?: string };
type LocaleWithTextInfo = Intl.Locale & { getTextInfo?: () => TextInfo; textInfo?: TextInfo };

function platformDirection(code: string): string | undefined {
  try {
    const locale = new Intl.Locale(code) as LocaleWithTextInfo;
    // Newer engines offer getTextInfo(), older ones the textInfo accessor.
    const info = typeof locale.getTextInfo === "function" ? locale.getTextInfo() : locale.textInfo;
    return info?.direction;
  } catch {
    return undefined;
  }
}

export function textDirection(locale?: string): "ltr" | "rtl" {
  const code = locale ?? getLocale();
  const direction = platformDirection(code);
  if (direction === "ltr" || direction === "rtl") return direction;
  const firstSubtag = code.split(/[-_]/)[0].toLowerCase();
  return rightToLeftLanguages.has(firstSubtag) ? "rtl" : "ltr";
}
