import { describe, expect, it } from "vitest";
import { chunkLines, numberedPartResults, planSummary } from "./chunking";

const bytes = (text: string) => new TextEncoder().encode(text).length;

describe("chunkLines", () => {
  // Each line counts its UTF-8 bytes plus one for its line feed.
  const cases: Array<[string, string[], string, number, string[]]> = [
    ["no lines give one empty part", [], "", 100, [""]],
    ["everything fits", ["ab", "cd"], "", 100, ["ab\ncd"]],
    ["exactly at the budget stays together", ["ab", "cd"], "", 6, ["ab\ncd"]],
    ["one byte over starts a new part", ["ab", "cd"], "", 5, ["ab", "cd"]],
    ["the prompt's own text is taken off the budget", ["ab", "cd"], "xyz", 8, ["ab", "cd"]],
    ["a line longer than the budget stands alone", ["a", "0123456789", "b"], "", 4, ["a", "0123456789", "b"]],
    ["a long first line does not leave an empty part", ["0123456789", "a", "b"], "", 4, ["0123456789", "a\nb"]],
    ["with no budget left every line stands alone", ["a", "b", "c"], "a long prompt", 5, ["a", "b", "c"]],
    ["a negative budget too", ["a", "b"], "", -10, ["a", "b"]],
    ["empty lines count one byte", ["", "", ""], "", 2, ["\n", ""]],
    // "é" is 2 bytes, "€" 3, "😀" 4 (two UTF-16 units): 3 + 4 + 5 = 12 bytes.
    ["UTF-8 bytes, not characters", ["é", "€", "😀"], "", 11, ["é\n€", "😀"]],
    ["UTF-8 bytes fit exactly", ["é", "€", "😀"], "", 12, ["é\n€\n😀"]],
    ["a prompt is counted in UTF-8 bytes too", ["a", "b"], "ññ", 7, ["a", "b"]],
  ];
  it.each(cases)("%s", (_name, lines, promptText, budget, parts) => {
    expect(chunkLines(lines, promptText, budget)).toEqual(parts);
  });

  it("keeps each part with its prompt within the budget unless a single line is longer", () => {
    const lines = Array.from({ length: 400 }, (_, i) => `[Hablante ${i % 3}] ${"línea €😀 ".repeat(i % 17)}${i}`);
    lines.splice(200, 0, "x".repeat(3000));
    const prompt = "Summarise in Español:\n\"\"\"\n\n\"\"\"";
    const budget = 2048;
    const parts = chunkLines(lines, prompt, budget);
    expect(parts.join("\n")).toBe(lines.join("\n"));
    for (const part of parts) {
      if (!part.includes("\n") && bytes(part) > budget) continue;
      expect(bytes(prompt) + bytes(part)).toBeLessThanOrEqual(budget);
    }
    expect(parts).toContain("x".repeat(3000));
  });
});

describe("numberedPartResults", () => {
  it("puts each trimmed answer under its part line, separated by empty lines", () => {
    expect(numberedPartResults([" one ", "two\n", "three"])).toBe(
      "--- Part 1 of 3 ---\none\n\n--- Part 2 of 3 ---\ntwo\n\n--- Part 3 of 3 ---\nthree",
    );
  });
});

describe("planSummary", () => {
  const values = { language: "English", speakers: "" };
  const template = "In {language}:\n{transcript}";
  const text = "[Speaker 1] aaaa\n[Speaker 2] bbbb\n[Speaker 1] cccc\n";

  it("sends a transcript that fits as one final request", () => {
    const plan = planSummary(template, values, text, 1000);
    expect(plan.mapPrompts).toEqual([]);
    expect(plan.finalPrompt([])).toBe(`In English:\n${text}`);
  });

  it("maps a long transcript part by part and reduces the numbered results", () => {
    const promptBytes = bytes("In English:\n");
    const plan = planSummary(template, values, text, promptBytes + 17);
    expect(plan.mapPrompts).toEqual([
      "In English:\n[Speaker 1] aaaa",
      "In English:\n[Speaker 2] bbbb",
      "In English:\n[Speaker 1] cccc",
    ]);
    expect(plan.finalPrompt(["A", "B", "C"])).toBe(
      "In English:\n--- Part 1 of 3 ---\nA\n\n--- Part 2 of 3 ---\nB\n\n--- Part 3 of 3 ---\nC",
    );
  });

  it("does not ask about blank parts", () => {
    // With nothing left of the budget every line is a part, the empty one after the last line feed too.
    const plan = planSummary(template, values, "a\n\nb\n", 0);
    expect(plan.mapPrompts).toEqual(["In English:\na", "In English:\nb"]);
  });

  it("sends the transcript where a legacy %s stands", () => {
    expect(planSummary("Summary of %s", values, "x\n", 1000).finalPrompt([])).toBe("Summary of x\n");
  });
});
