import { describe, expect, it } from "vitest";
import {
  failedLinksLog,
  nextDownloadPercent,
  pasteAddsToList,
  pendingLinks,
  queueLinksFromText,
  splitLinks,
} from "./links";

describe("splitLinks", () => {
  it.each<[string, string[], string]>([
    ["", [], ""],
    [" \n\t ", [], ""],
    ["https://youtu.be/abc", ["https://youtu.be/abc"], ""],
    ["  https://a.example/1  ", ["https://a.example/1"], ""],
    ["https://a.example/1\nhttps://a.example/2\r\nhttps://a.example/3", ["https://a.example/1", "https://a.example/2", "https://a.example/3"], ""],
    ["https://a.example/1\thttp://b.example/2\u00a0https://c.example", ["https://a.example/1", "http://b.example/2", "https://c.example"], ""],
    // Repeats keep their first place; different spellings are different links.
    ["https://a.example/1 https://a.example/2 https://a.example/1", ["https://a.example/1", "https://a.example/2"], ""],
    ["https://a.example/1 https://a.example/1/", ["https://a.example/1", "https://a.example/1/"], ""],
    ["HTTPS://WWW.EXAMPLE.COM/Watch?v=X", ["HTTPS://WWW.EXAMPLE.COM/Watch?v=X"], ""],
    // Other schemes, bare names and options are not links; they stay as text.
    ["file:///etc/passwd", [], "file:///etc/passwd"],
    ["javascript:alert(1)", [], "javascript:alert(1)"],
    ["ftp://a.example/x ytsearch:hearing", [], "ftp://a.example/x ytsearch:hearing"],
    ["www.example.com/video", [], "www.example.com/video"],
    ["--exec=rm https://a.example/v", ["https://a.example/v"], "--exec=rm"],
    ["https:// https:///path http:example.com", [], "https:// https:///path http:example.com"],
    // Markup is text: inside an address it is kept as typed, around one it is no address.
    ["https://a.example/?q=<b>x</b>", ["https://a.example/?q=<b>x</b>"], ""],
    ['<a href="https://a.example">', [], '<a href="https://a.example">'],
    // A piece with a control character is no address.
    ["https://a.example/\u0007x https://b.example", ["https://b.example"], "https://a.example/\u0007x"],
    ["\u001bhttps://a.example", [], "\u001bhttps://a.example"],
    ["https://a.example/\u0085", [], "https://a.example/\u0085"],
  ])("%j", (text, links, rest) => {
    expect(splitLinks(text)).toEqual({ links, rest });
  });
});

describe("the link list", () => {
  it.each<[string[], string, string[], string]>([
    [[], "https://a.example/1\nhttps://a.example/2\nhttps://a.example/3", ["https://a.example/1", "https://a.example/2", "https://a.example/3"], ""],
    [["https://a.example/1"], "https://a.example/1", ["https://a.example/1"], ""],
    [["https://a.example/1"], "https://a.example/2 https://a.example/1", ["https://a.example/1", "https://a.example/2"], ""],
    [["https://a.example/1"], "not a link", ["https://a.example/1"], "not a link"],
    [[], "see https://a.example/1", ["https://a.example/1"], "see"],
  ])("%j + %j", (list, text, newList, field) => {
    expect(queueLinksFromText(list, text)).toEqual({ list: newList, field });
  });

  it("takes the added links, then the field's, each once", () => {
    expect(pendingLinks(["https://a.example/1", "https://a.example/2"], "https://a.example/2 https://a.example/3 draft")).toEqual([
      "https://a.example/1",
      "https://a.example/2",
      "https://a.example/3",
    ]);
    expect(pendingLinks([], "draft")).toEqual([]);
  });

  it.each([
    ["https://a.example/1", false],
    ["https://a.example/1 https://a.example/1", false],
    ["https://a.example/1\nhttps://a.example/2", true],
    ["two words", false],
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
