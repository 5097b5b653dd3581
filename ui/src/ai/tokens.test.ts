import { describe, expect, it } from "vitest";
import { inputBudgetBytes, maxOutputTokens, utf8Length } from "./tokens";

describe("token arithmetic", () => {
  it.each([
    [4096, 1024, 8192],
    [8192, 2048, 20480],
    [32768, 8192, (32768 - 9216) * 4],
    [40000, 8192, (40000 - 9216) * 4],
    [65536, 8192, 225280],
    [1048576, 8192, 4157440],
    // below the settings' range the floor of one token holds
    [4, 1, 4],
    [0, 1, 4],
  ])("a context of %i tokens answers in %i tokens and takes %i input bytes", (context, answer, budget) => {
    expect(maxOutputTokens(context)).toBe(answer);
    expect(inputBudgetBytes(context)).toBe(budget);
  });
});

describe("utf8Length", () => {
  it.each([
    ["", 0],
    ["abc", 3],
    ["\u007f", 1],
    ["ñ", 2],
    ["\u07ff", 2],
    ["€", 3],
    ["\uffff", 3],
    ["😀", 4],
    ["a ñ € 😀", 1 + 1 + 2 + 1 + 3 + 1 + 4],
  ])("%j is %i bytes", (text, bytes) => {
    expect(utf8Length(text)).toBe(bytes);
    expect(utf8Length(text)).toBe(new TextEncoder().encode(text).length);
  });
});
