import { describe, expect, it } from "vitest";
import { selectedTranscriptionLanguage, transcriptionLanguageOptions } from "./transcriptionLanguages";

describe("transcription languages", () => {
  it.each([
    ["es-ES", "es-ES"],
    ["es-US", "es-US"],
    ["en-US", "es-US"],
    [undefined, "es-US"],
  ])("stored %j shows %s", (stored, shown) => {
    expect(selectedTranscriptionLanguage(stored)).toBe(shown);
  });

  it("labels the options in the display language with a capital first letter, searchable in English", () => {
    const [latin, spain] = transcriptionLanguageOptions("es-ES");
    expect(latin.code).toBe("es-US");
    // The runtime's language names differ between versions: check their form, not their wording.
    for (const option of [latin, spain]) expect(option.label).toMatch(/^Español /);
    expect(latin.label).not.toBe(spain.label);
    expect(latin.keywords?.[0]).toMatch(/Spanish/);
    expect(latin.flagName).toBe(latin.keywords?.[0]);
    expect(transcriptionLanguageOptions("en-US").map((o) => o.label)).toEqual(["Latin American Spanish", "European Spanish"]);
  });
});
