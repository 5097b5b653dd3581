// Message lookup: exactly "en-US" reads the English text, every other locale the Spanish one.
import { catalogue, type MessageKey } from "./catalogue";
import { getLocale } from "./locale";

export type MessageParams = Record<string, string | number>;

/** A number as plain decimal digits (never exponent notation, never grouped). */
function plainNumber(value: number): string {
  const text = String(value);
  if (!Number.isFinite(value) || !/e/i.test(text)) return text;
  return value.toLocaleString("en-US", { useGrouping: false, maximumFractionDigits: 20 });
}

/** Puts each `{name}` of the text in place of its value in one pass; names without a value stay. */
export function insertParams(text: string, params?: MessageParams): string {
  if (!params) return text;
  return text.replace(/\{(\w+)\}/g, (whole, name: string) => {
    if (!Object.prototype.hasOwnProperty.call(params, name)) return whole;
    const value = params[name];
    return typeof value === "number" ? plainNumber(value) : String(value);
  });
}

export function t(key: MessageKey, params?: MessageParams, locale?: string): string {
  const message = catalogue[key];
  const text = (locale ?? getLocale()) === "en-US" ? message.en : message.es;
  return insertParams(text, params);
}
