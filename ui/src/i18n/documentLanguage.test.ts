import { afterEach, describe, expect, test } from "vitest";
import { followLocaleInDocument } from "./documentLanguage";
import { resetLocaleForTests, setLocale } from "./locale";

describe("the document's language", () => {
  afterEach(() => resetLocaleForTests());

  test("is the current locale at once and after every switch, with its direction", () => {
    setLocale("es-ES");
    const root = { lang: "en", dir: "" };
    const stop = followLocaleInDocument(root);
    expect(root).toEqual({ lang: "es-ES", dir: "ltr" });

    setLocale("en-US");
    expect(root).toEqual({ lang: "en-US", dir: "ltr" });

    stop();
    setLocale("es-ES");
    expect(root.lang).toBe("en-US");
  });
});
