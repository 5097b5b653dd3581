import { describe, expect, it } from "vitest";
import { chooseFaces, codePointsToDraw, parseUnicodeRange, rangesInclude, withoutCodePoints } from "./fontCoverage";

const cp = (character: string) => character.codePointAt(0)!;

describe("parseUnicodeRange", () => {
  it("reads single points, spans and wildcards", () => {
    expect(parseUnicodeRange("U+0000-00FF, U+0131,u+4E??")).toEqual([[0, 0xff], [0x131, 0x131], [0x4e00, 0x4eff]]);
    expect(rangesInclude(parseUnicodeRange("U+1D100-1D126"), cp("𝄞"))).toBe(true);
    expect(rangesInclude(parseUnicodeRange("U+1D100-1D126"), 0x1d127)).toBe(false);
  });
});

describe("codePointsToDraw", () => {
  it("lists each character that needs a glyph once, whole above the basic plane, and skips spaces and controls", () => {
    expect(codePointsToDraw(["a 𝄞\n", "\u00a0a\u200d\ufe0f✓\t"]).map((point) => String.fromCodePoint(point))).toEqual(["a", "𝄞", "✓"]);
  });
});

// Faces with the glyphs they really hold; `ranges` is what each declares.
const face = (name: string, ranges: string, glyphs: string) => ({ name, ranges: parseUnicodeRange(ranges), glyphs: new Set([...glyphs].map(cp)) });
const rubik = face("rubik", "U+0000-00FF,U+2000-206F", "abc");
const symbols = face("symbols", "U+2000-27BF", "✓");
const music = face("music", "U+1D100-1D1FF", "𝄞");
const chinese = face("chinese", "U+4E00-9FFF,U+2713", "证据✓");

describe("chooseFaces", () => {
  it.each([
    { name: "Rubik alone when it draws everything", text: "abc", faces: ["rubik"], undrawable: "", loaded: ["rubik"] },
    { name: "a fallback for each character Rubik lacks, in the fallbacks' order", text: "a✓证𝄞", faces: ["rubik", "symbols", "music", "chinese"], undrawable: "", loaded: ["rubik", "symbols", "music", "chinese"] },
    { name: "a later fallback is not loaded for what an earlier one drew", text: "a✓", faces: ["rubik", "symbols"], undrawable: "", loaded: ["rubik", "symbols"] },
    { name: "a face whose ranges name a character but lacks its glyph is not kept", text: "a\u2043", faces: ["rubik"], undrawable: "\u2043", loaded: ["rubik", "symbols"] },
    { name: "characters no face declares are undrawable, and nothing more is loaded", text: "aგ证", faces: ["rubik", "chinese"], undrawable: "გ", loaded: ["rubik", "chinese"] },
  ])("$name", async ({ text, faces, undrawable, loaded }) => {
    const asked: string[] = [];
    const choice = await chooseFaces(codePointsToDraw([text]), [rubik], [symbols, music, chinese], async (chosen) => {
      asked.push(chosen.name);
      return (point) => chosen.glyphs.has(point);
    });
    expect(choice.faces.map((chosen) => chosen.name)).toEqual(faces);
    expect(choice.undrawable).toEqual([...undrawable].map(cp));
    expect(asked).toEqual(loaded);
  });
});

describe("withoutCodePoints", () => {
  it("leaves out the given characters, surrogate pairs included", () => {
    expect(withoutCodePoints("a𝄞b✓c", new Set([cp("𝄞"), cp("✓")]))).toBe("abc");
  });
});
