import { describe, expect, it } from "vitest";
import { pageSide, readDocx, type DocxParagraph } from "../test/documentReaders";
import { buildTranscriptDocx, DOCX_DESCRIPTION } from "./docxDocument";
import type { Segment } from "./types";

const WORD_DOCUMENT = "application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml";

const segments: Segment[] = [
  { start: 150, stop: 420, text: "  Good morning, everyone.  ", speaker: 0 },
  { start: 500, stop: 600, text: "   ", speaker: 1 },
  { start: 359_950, stop: 360_050, text: "Objection.", speaker: 2 },
  { start: 360_100, stop: 360_200, text: "Sustained." },
];
const summary = "The hearing opened.\n\n\n  The objection was sustained.  \r\n\r\n \n\nEnd.";

const texts = (paragraphs: DocxParagraph[]) => paragraphs.map((paragraph) => paragraph.text);

describe("buildTranscriptDocx", () => {
  it("writes a word-processor document a reader opens, with its properties, default style and parts", async () => {
    const bytes = await buildTranscriptDocx("Hearing 12", segments, "ltr", "Speaker", {
      content: "both",
      summary,
      speakerNames: { "2": "  Ms. Reyes " },
      transcriptLabel: "Transcripción",
      summaryLabel: "Resumen",
    });
    const doc = await readDocx(bytes);

    expect(doc.contentType).toBe(WORD_DOCUMENT);
    expect(doc).toMatchObject({ title: "Hearing 12", description: DOCX_DESCRIPTION, sections: 1 });
    expect(doc.defaults).toMatchObject({ size: 22, color: "1A1C1F", line: 276 });
    expect(new Set(Object.values(doc.defaults.fonts ?? {}))).toEqual(new Set(["Arial"]));
    expect(Object.keys(doc.defaults.fonts ?? {})).toHaveLength(4);

    // The blank segment has no paragraphs; times carry no milliseconds; the summary is split at blank lines.
    expect(texts(doc.paragraphs)).toEqual([
      "Hearing 12",
      "Transcripción",
      "00:01 --> 00:04   Speaker 1",
      "Good morning, everyone.",
      "59:59 --> 01:00:00   Ms. Reyes",
      "Objection.",
      "01:00:01 --> 01:00:02",
      "Sustained.",
      "Resumen",
      "The hearing opened.",
      "The objection was sustained.",
      "End.",
    ]);

    const [title, heading, metadata, body] = doc.paragraphs;
    expect(title).toMatchObject({ alignment: "center", after: 360, bidi: false });
    expect(title.runs).toEqual([expect.objectContaining({ bold: true, size: 44, color: "1D4ED8" })]);
    expect(heading).toMatchObject({ style: "Heading 1", alignment: "left", before: 360, after: 120 });
    expect(heading.runs).toEqual([expect.objectContaining({ bold: true, size: 26, color: "1A1C1F" })]);
    expect(metadata).toMatchObject({ alignment: "left", keepNext: true, before: 200, after: 40 });
    expect(metadata.runs).toEqual([expect.objectContaining({ bold: true, size: 18, color: "6E6E6E" })]);
    expect(body).toMatchObject({ alignment: "left", keepNext: false, after: 200, line: 276 });
    expect(body.runs).toEqual([expect.objectContaining({ size: 22, color: "1A1C1F" })]);
    expect(doc.paragraphs.at(-1)).toMatchObject({ after: 200, line: 276 });
    expect(doc.paragraphs.every((paragraph) => !paragraph.bidi && paragraph.runs.every((run) => !run.rtl))).toBe(true);
  });

  it("makes a right-to-left document bidirectional and right-aligned, except its left-to-right metadata", async () => {
    const bytes = await buildTranscriptDocx("جلسة الاستماع", segments.slice(0, 1), "rtl", "متحدث", {
      content: "both",
      summary: "انتهت الجلسة.",
    });
    const [title, heading, metadata, body, summaryHeading, summaryBody] = (await readDocx(bytes)).paragraphs;

    expect(title).toMatchObject({ text: "جلسة الاستماع", alignment: "center", bidi: true });
    for (const paragraph of [heading, body, summaryHeading, summaryBody]) {
      expect(paragraph.bidi).toBe(true);
      expect(pageSide(paragraph)).toBe("right");
      expect(paragraph.runs.every((run) => run.rtl)).toBe(true);
    }
    expect(metadata).toMatchObject({ text: "00:01 --> 00:04   متحدث 1", bidi: false, keepNext: true });
    expect(pageSide(metadata)).toBe("right");
    expect(metadata.runs.every((run) => !run.rtl)).toBe(true);
    expect(body.text).toBe("Good morning, everyone.");
  });

  it.each([
    {
      name: "the transcript only, by default",
      options: { summary },
      expected: ["T", "00:01 --> 00:04   Speaker 1", "Good morning, everyone."],
    },
    {
      name: "the summary only, without a heading",
      options: { content: "summary" as const, summary: "Short.\n\nDone." },
      expected: ["T", "Short.", "Done."],
    },
    {
      name: "no summary heading when the summary is empty",
      options: { content: "both" as const, summary: " \n\n " },
      expected: ["T", "Transcript", "00:01 --> 00:04   Speaker 1", "Good morning, everyone."],
    },
    {
      name: "no metadata paragraph when times and speakers are hidden",
      options: { showTimestamps: false, showSpeakers: false },
      expected: ["T", "Good morning, everyone."],
    },
    {
      name: "the speaker alone when times are hidden",
      options: { showTimestamps: false },
      expected: ["T", "Speaker 1", "Good morning, everyone."],
    },
  ])("writes $name", async ({ options, expected }) => {
    const bytes = await buildTranscriptDocx("T", segments.slice(0, 2), "ltr", "Speaker", options);
    expect(texts((await readDocx(bytes)).paragraphs)).toEqual(expected);
  });

  it("breaks the line where a text holds a line break, in the transcript and in the summary", async () => {
    const bytes = await buildTranscriptDocx("T", [{ start: 0, stop: 100, text: "Objection.\nOn what grounds?\r\nHearsay.", speaker: 0 }], "rtl", "Speaker", {
      content: "both",
      summary: "Agreed:\n- a recess\n- a new date\n\nEnd.",
    });
    const paragraphs = (await readDocx(bytes)).paragraphs;
    const byText = (start: string) => paragraphs.find((paragraph) => paragraph.text.startsWith(start))!;

    expect(byText("Objection.").lines).toEqual(["Objection.", "On what grounds?", "Hearsay."]);
    expect(byText("Agreed:").lines).toEqual(["Agreed:", "- a recess", "- a new date"]);
    expect(byText("End.").lines).toEqual(["End."]);
    // Every line keeps the paragraph's formatting.
    expect(byText("Objection.").runs).toHaveLength(3);
    expect(byText("Objection.").runs.every((run) => run.size === 22 && run.color === "1A1C1F" && run.rtl)).toBe(true);
  });

  it("fails on a negative time", async () => {
    await expect(
      buildTranscriptDocx("T", [{ start: -1, stop: 5, text: "x" }], "ltr", "Speaker"),
    ).rejects.toThrow("Non-negative timestamp expected");
  });
});
