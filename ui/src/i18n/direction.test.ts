import { afterEach, describe, expect, it, vi } from "vitest";
import { textDirection } from "./direction";
import { resetLocaleForTests, setLocale } from "./locale";

afterEach(() => {
  vi.unstubAllGlobals();
  resetLocaleForTests();
});

describe("textDirection", () => {
  it.each([
    ["en-US", "ltr"],
    ["es-ES", "ltr"],
    ["ar", "rtl"],
    ["ar-EG", "rtl"],
    ["he-IL", "rtl"],
    ["fa", "rtl"],
    ["ur-PK", "rtl"],
    ["yi", "rtl"],
    ["ja-JP", "ltr"],
    ["not a locale", "ltr"],
  ])("%s is %s", (locale, direction) => {
    expect(textDirection(locale)).toBe(direction);
  });

  it("falls back to the right-to-left language table without the platform's locale information", () => {
    vi.stubGlobal("Intl", { ...Intl, Locale: undefined });
    expect(["ar", "DV", "ks-IN", "ku", "ps", "sd", "ug", "ur", "yi", "he_IL"].map((code) => textDirection(code))).toEqual(
      Array(10).fill("rtl"),
    );
    expect(textDirection("en-US")).toBe("ltr");
  });

  it("uses the current locale by default", () => {
    vi.stubGlobal("localStorage", undefined);
    setLocale("es-ES");
    expect(textDirection()).toBe("ltr");
  });
});
