import { describe, expect, it } from "vitest";
import { autoExportState, canExport, canSearch, contentBeforeExport } from "./pageActions";

const segment = { start: 0, stop: 100, text: "hola" };

describe("what the header allows", () => {
  it.each([
    ["no lines, no summary", { segments: [], summary: undefined }, false, false],
    ["a summary only", { segments: [], summary: "Resumen" }, true, false],
    ["lines", { segments: [segment], summary: undefined }, true, true],
  ])("%s: export %s, search %s", (_name, job, exportable, searchable) => {
    expect(canExport(job)).toBe(exportable);
    expect(canSearch(job)).toBe(searchable);
  });

  it("allows nothing without a job", () => {
    expect(canExport(null)).toBe(false);
    expect(canSearch(null)).toBe(false);
  });
});

describe("the auto-export item", () => {
  it.each([
    [{ enabled: true, formats: ["normal", "vtt"] }, "en-US", "On · TXT, VTT"],
    [{ enabled: true, formats: ["docx"] }, "es-ES", "Activada · DOCX"],
    [{ enabled: false, formats: ["vtt"] }, "en-US", "Off"],
  ])("%j in %s reads %s", (settings, locale, text) => {
    expect(autoExportState(settings, locale)).toBe(text);
  });
});

describe("the export content before the dialog opens", () => {
  it.each([
    [undefined, "both", "transcript"],
    [undefined, "summary", "transcript"],
    [undefined, "transcript", null],
    ["Resumen", "both", null],
  ] as const)("summary %s with stored %s stores %s", (summary, stored, expected) => {
    expect(contentBeforeExport({ summary }, stored)).toBe(expected);
  });
});
