import { describe, expect, it } from "vitest";
import { filterSegmentRows, markRuns, matchesQuery, type TextRun } from "./searchMarks";

const m = (text: string): TextRun => ({ text, marked: true });
const u = (text: string): TextRun => ({ text, marked: false });

describe("markRuns", () => {
  it.each<[string, string, string, TextRun[]]>([
    ["no query", "The court is in session", "", [u("The court is in session")]],
    ["empty text", "", "a", []],
    ["one match", "The court is in session", "court", [u("The "), m("court"), u(" is in session")]],
    ["any case", "Appeal and APPEAL", "appeal", [m("Appeal"), u(" and "), m("APPEAL")]],
    ["query in capitals", "an appeal", "APPEAL", [u("an "), m("appeal")]],
    ["whole text", "yes", "YES", [m("yes")]],
    ["adjacent occurrences", "aaa", "a", [m("a"), m("a"), m("a")]],
    ["non-overlapping, left to right", "aaaa", "aa", [m("aa"), m("aa")]],
    ["no occurrence", "hello", "bye", [u("hello")]],
    ["a dot is a dot", "a.b axb", "a.b", [m("a.b"), u(" axb")]],
    ["pattern characters", "cost (approx.) $5*2 [x]? ^y|z\\", "$5*2 [x]? ^y|z\\", [u("cost (approx.) "), m("$5*2 [x]? ^y|z\\")]],
    ["markup stays text", "<b>bold</b> & <i>x</i>", "<b>", [m("<b>"), u("bold</b> & <i>x</i>")]],
    ["entity text stays text", "fish &amp; chips", "&amp;", [u("fish "), m("&amp;"), u(" chips")]],
    ["leading blank of the query counts", "a b", " b", [u("a"), m(" b")]],
    ["accented letters", "ÉTÉ à Genève", "été", [m("ÉTÉ"), u(" à Genève")]],
    ["a letter that lengthens when lower-cased", "İstanbul Ist", "i", [m("İ"), u("stanbul "), m("I"), u("st")]],
    ["final sigma", "ΟΔΟΣ οδος", "σ", [u("ΟΔΟ"), m("Σ"), u(" οδος")]],
    ["surrogate pairs", "😀 Señor 😀", "señor 😀", [u("😀 "), m("Señor 😀")]],
  ])("%s", (_name, text, query, runs) => {
    expect(markRuns(text, query)).toEqual(runs);
    expect(markRuns(text, query).map((run) => run.text).join("")).toBe(text);
  });
});

describe("filterSegmentRows", () => {
  const segments = [
    { start: 0, stop: 10, text: "Appeal hearing begins" },
    { start: 10, stop: 20, text: "objection a.b" },
    { start: 20, stop: 30, text: "axb sustained" },
    { start: 30, stop: 40, text: "the APPEAL is denied" },
  ];
  it.each<[string, number[]]>([
    ["", [0, 1, 2, 3]],
    ["appeal", [0, 3]],
    ["a.b", [1]],
    ["AXB", [2]],
    [" is ", [3]],
    ["  is", []],
    ["missing", []],
  ])("%j keeps lines %j with their positions", (query, indices) => {
    const rows = filterSegmentRows(segments, query);
    expect(rows.map((row) => row.index)).toEqual(indices);
    rows.forEach((row) => expect(row.segment).toBe(segments[row.index]));
  });

  it("agrees with the marking on what matches", () => {
    for (const [text, query] of [["ΟΔΟΣ", "ς"], ["ΟΔΟΣ", "Σ"], ["İ", "i"], ["Straße", "SS"]]) {
      expect(matchesQuery(text, query)).toBe(markRuns(text, query).some((run) => run.marked));
    }
  });
});
