import { describe, expect, it } from "vitest";
import {
  failedLinksLog,
  nextDownloadPercent,
  parseLinks,
  pasteAddsToList,
  pendingLinks,
  queueLinksFromText,
} from "./links";

describe("parseLinks", () => {
  it.each<[string, string[]]>([
    ["", []],
    [" \n\t ", []],
    ["https://youtu.be/abc", ["https://youtu.be/abc"]],
    ["  https://a.example/1  ", ["https://a.example/1"]],
    ["https://a.example/1\nhttps://a.example/2\r\nhttps://a.example/3", ["https://a.example/1", "https://a.example/2", "https://a.example/3"]],
    ["https://a.example/1\thttp://b.example/2\u00a0https://c.example", ["https://a.example/1", "http://b.example/2", "https://c.example"]],
    // Repeats keep their first place; different spellings are different links.
    ["https://a.example/1 https://a.example/2 https://a.example/1", ["https://a.example/1", "https://a.example/2"]],
    ["https://a.example/1 https://a.example/1/", ["https://a.example/1", "https://a.example/1/"]],
    ["HTTPS://WWW.EXAMPLE.COM/Watch?v=X", ["HTTPS://WWW.EXAMPLE.COM/Watch?v=X"]],
    // Every piece is a link, whatever it looks like: the download tool says what it cannot fetch.
    ["example.com/vista", ["example.com/vista"]],
    ["www.example.com/video ytsearch:hearing", ["www.example.com/video", "ytsearch:hearing"]],
    ["file:///etc/passwd ftp://a.example/x", ["file:///etc/passwd", "ftp://a.example/x"]],
    ["--exec=rm https://a.example/v", ["--exec=rm", "https://a.example/v"]],
    ["https:// https:///path http:example.com", ["https://", "https:///path", "http:example.com"]],
    // Markup and control characters stay as typed (they are only ever shown as text).
    ['<a href="https://a.example">', ["<a", 'href="https://a.example">']],
    ["https://a.example/\u0007x", ["https://a.example/\u0007x"]],
  ])("%j", (text, links) => {
    expect(parseLinks(text)).toEqual(links);
  });
});

describe("the link list", () => {
  it.each<[string[], string, string[], string]>([
    [[], "https://a.example/1\nhttps://a.example/2\nhttps://a.example/3", ["https://a.example/1", "https://a.example/2", "https://a.example/3"], ""],
    [["https://a.example/1"], "https://a.example/1", ["https://a.example/1"], ""],
    [["https://a.example/1"], "https://a.example/2 https://a.example/1", ["https://a.example/1", "https://a.example/2"], ""],
    [["https://a.example/1"], " \n ", ["https://a.example/1"], " \n "],
    [[], "example.com/vista https://a.example/1", ["example.com/vista", "https://a.example/1"], ""],
  ])("%j + %j", (list, text, newList, field) => {
    expect(queueLinksFromText(list, text)).toEqual({ list: newList, field });
  });

  it("takes the added links, then the field's, each once", () => {
    expect(pendingLinks(["https://a.example/1", "https://a.example/2"], "https://a.example/2 https://a.example/3")).toEqual([
      "https://a.example/1",
      "https://a.example/2",
      "https://a.example/3",
    ]);
    expect(pendingLinks([], " ")).toEqual([]);
  });

  it.each([
    ["https://a.example/1", false],
    ["https://a.example/1 https://a.example/1", false],
    ["https://a.example/1\nhttps://a.example/2", true],
    ["example.com/a example.com/b", true],
    ["example.com/a\n", false],
  ])("a paste of %j goes to the list at once: %s", (pasted, expected) => {
    expect(pasteAddsToList(pasted)).toBe(expected);
  });
});

describe("nextDownloadPercent", () => {
  it.each<[number | null, unknown, number | null]>([
    [null, 0.2, 1],
    [null, 0, 0],
    [0, 37.01, 38],
    [38, 12, 38],
    [38, 38, 38],
    [38, 38.5, 39],
    [38, null, 38],
    [38, Number.NaN, 38],
    [null, "50", null],
  ])("shown %s, event %j → %s", (shown, value, next) => {
    expect(nextDownloadPercent(shown, value)).toBe(next);
  });
});

describe("failedLinksLog", () => {
  it("puts each link over its error, with a blank line between links", () => {
    expect(
      failedLinksLog([
        { url: "https://a.example/1", error: "Failed to download audio: ERROR: Unsupported URL" },
        { url: "https://a.example/2", error: "Can't get data directory" },
      ]),
    ).toBe("https://a.example/1\nFailed to download audio: ERROR: Unsupported URL\n\nhttps://a.example/2\nCan't get data directory");
  });
});
