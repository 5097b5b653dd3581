import { describe, expect, it } from "vitest";
import { defaultExportOptions } from "../settings/settingsKeys";
import { canCopy, contentOnOpen, previewOptions, previewRows, previewText, saveProposal, timestampSwitch } from "./exportDialogRules";
import { formatExtension, type ExportFormat } from "./formats";

const segments = [
  { start: 0, stop: 250, text: " Good morning. ", speaker: 0 },
  { start: 250, stop: 400, text: "Line one\nline two", speaker: 1 },
];
const source = { name: "hearing.mp4", speakerNames: { "1": "Judge" } };

describe("export dialog rules", () => {
  it.each([
    { stored: "summary", summary: null, stores: "transcript" },
    { stored: "both", summary: "   ", stores: "transcript" },
    { stored: "summary", summary: "Adjourned.", stores: null },
    { stored: "transcript", summary: null, stores: null },
  ] as const)("on opening with $stored stored and summary $summary, stores $stores", ({ stored, summary, stores }) => {
    expect(contentOnOpen(stored, summary)).toBe(stores);
  });

  it("locks the timestamp switch on for subtitles only, and offers Copy for the text formats only", () => {
    const table = (["normal", "md", "srt", "vtt", "html", "json", "csv", "docx", "pdf"] as ExportFormat[]).map((format) => [
      format,
      timestampSwitch(format, false),
      canCopy(format),
    ]);
    expect(table).toEqual([
      ["normal", { checked: false, locked: false }, true],
      ["md", { checked: false, locked: false }, true],
      ["srt", { checked: true, locked: true }, true],
      ["vtt", { checked: true, locked: true }, true],
      ["html", { checked: false, locked: false }, false],
      ["json", { checked: false, locked: false }, true],
      ["csv", { checked: false, locked: false }, true],
      ["docx", { checked: false, locked: false }, false],
      ["pdf", { checked: false, locked: false }, false],
    ]);
    expect(timestampSwitch("normal", true)).toEqual({ checked: true, locked: false });
  });

  it("completes the stored options with the job's name and speaker names and the dialog's direction", () => {
    expect(previewOptions({ ...defaultExportOptions, theme: "dark" }, source, "rtl", "Hablante")).toEqual({
      content: "transcript",
      showTimestamps: false,
      showSpeakers: true,
      theme: "dark",
      title: "hearing.mp4",
      direction: "rtl",
      speakerLabel: "Hablante",
      speakerNames: { "1": "Judge" },
    });
  });

  it("draws the documents as the rows of the HTML page: title, headings, segments and summary", () => {
    const options = { ...previewOptions({ ...defaultExportOptions, content: "both", showTimestamps: true }, source, "ltr", "Speaker") };
    const text = previewText("pdf", segments, "Adjourned.", options);
    expect(text.startsWith("<!doctype html>")).toBe(true);
    expect(previewRows("pdf", text, segments, "Adjourned.", options)).toEqual([
      { kind: "title", text: "hearing.mp4" },
      { kind: "heading", text: "Transcript" },
      { kind: "segment", metadata: "00:00.000 --> 00:02.500 · Speaker 1", text: "Good morning." },
      { kind: "segment", metadata: "00:02.500 --> 00:04.000 · Judge", text: "Line one\nline two" },
      { kind: "heading", text: "Summary" },
      { kind: "summary", text: "Adjourned." },
    ]);
  });

  it("cuts Markdown into blocks and the other texts into lines, empty lines kept", () => {
    const options = previewOptions(defaultExportOptions, source, "ltr", "Speaker");
    const md = previewText("md", segments, "", options);
    expect(previewRows("md", md, segments, "", options)).toEqual([
      { kind: "markdown", text: "# hearing.mp4" },
      { kind: "markdown", text: "**Speaker 1**" },
      { kind: "markdown", text: "Good morning." },
      { kind: "markdown", text: "**Judge**" },
      { kind: "markdown", text: "Line one\nline two" },
    ]);
    const srt = previewText("srt", segments.slice(0, 1), "", options);
    expect(previewRows("srt", srt, segments, "", options).map((row) => row.text)).toEqual(["1", "00:00:00,000 --> 00:00:02,500", "[Speaker 1] Good morning."]);
    const json = previewText("json", segments.slice(0, 1), "", options);
    expect(previewRows("json", json, segments, "", options)[0]).toEqual({ kind: "json", text: "{" });
  });

  it("proposes the export's file name in the proposed folder, with one filter for its extension", () => {
    expect(saveProposal("hearing.mp4", "pdf", "/home/ana/Downloads")).toEqual({
      fileName: "hearing.pdf",
      dialog: { defaultPath: "/home/ana/Downloads/hearing.pdf", filters: [{ name: "", extensions: ["pdf"] }], canCreateDirectories: true },
    });
    expect(saveProposal("a:b", "normal", null).dialog.defaultPath).toBe(`a-b.${formatExtension("normal")}`);
  });
});
