import { describe, expect, it } from "vitest";
import type { ExportRenderOptions } from "./renderOptions";
import { renderSrt, renderVtt, subtitleSafeText } from "./subtitleFormats";

describe("subtitleSafeText", () => {
  it.each([
    ["a --> b", "a -> b"],
    ["a ---> b", "a -> b"],
    ["a -----> b --> c", "a -> b -> c"],
    ["a -- > b", "a -- > b"],
    ["first\n\nsecond", "first\nsecond"],
    ["first\r\n \r\nsecond\nthird", "first\nsecond\nthird"],
    ["", ""],
  ])("%j becomes %j", (text, safe) => {
    expect(subtitleSafeText(text)).toBe(safe);
  });
});

describe("cues built from hostile text", () => {
  const hostile = [
    { start: 0, stop: 100, text: "one --> two ---> three", speaker: 0 },
    { start: 100, stop: 200, text: "first paragraph\n\n\nsecond paragraph", speaker: 1 },
    { start: 200, stop: 300, text: "<b>bold</b> & <c.yellow>", speaker: 1 },
  ];
  const options: ExportRenderOptions = {
    content: "both",
    showTimestamps: false,
    showSpeakers: true,
    theme: "light",
    title: "",
    direction: "ltr",
    speakerLabel: "Speaker",
    speakerNames: { "0": "Clerk --> Judge" },
  };
  const summary = "Point one.\n\n1 --> 2";

  /** The blank-line separated blocks after the optional header, each as its lines. */
  const blocksOf = (text: string) => text.split("\n\n").map((block) => block.split("\n"));

  it("keeps each SubRip cue one block with a single timing line", () => {
    const blocks = blocksOf(renderSrt(hostile, summary, options));
    expect(blocks).toEqual([
      ["1", "00:00:00,000 --> 00:00:01,000", "[Clerk -> Judge] one -> two -> three"],
      ["2", "00:00:01,000 --> 00:00:02,000", "[Speaker 2] first paragraph", "second paragraph"],
      ["3", "00:00:02,000 --> 00:00:03,000", "[Speaker 2] <b>bold</b> & <c.yellow>"],
      ["NOTE Summary", "Point one.", "1 -> 2"],
    ]);
  });

  it("keeps each WebVTT cue one block with its markup characters escaped", () => {
    const blocks = blocksOf(renderVtt(hostile, summary, options));
    expect(blocks).toEqual([
      ["WEBVTT"],
      ["00:00.000 --> 00:01.000", "[Clerk -> Judge] one -> two -> three"],
      ["00:01.000 --> 00:02.000", "[Speaker 2] first paragraph", "second paragraph"],
      ["00:02.000 --> 00:03.000", "[Speaker 2] &lt;b>bold&lt;/b> &amp; &lt;c.yellow>"],
      ["NOTE Summary", "Point one.", "1 -> 2"],
    ]);
  });
});
