import { describe, expect, it } from "vitest";
import { t } from "../i18n";
import { defaultAutoExport } from "../settings/settingsKeys";
import { autoExportSummaryLine, besideExample, toggleFormat } from "./autoExportSettings";

const en: typeof t = (key, params) => t(key, params, "en-US");

describe("auto-export settings", () => {
  it("adds formats at the end, removes them, and never removes the last one", () => {
    expect(toggleFormat(["vtt"], "pdf")).toEqual(["vtt", "pdf"]);
    expect(toggleFormat(["vtt", "pdf", "normal"], "pdf")).toEqual(["vtt", "normal"]);
    expect(toggleFormat(["pdf"], "pdf")).toEqual(["pdf"]);
  });

  it.each([
    { settings: { formats: ["vtt", "normal"], destination: "beside" }, line: "VTT, TXT · Next to each recording" },
    { settings: { formats: ["pdf"], destination: "projects" }, line: "PDF · The projects folder" },
    { settings: { formats: ["docx"], destination: "folder", folder: "/srv/court" }, line: "DOCX · /srv/court" },
    { settings: { formats: ["md"], destination: "folder", folder: null }, line: "MD · A folder I choose" },
  ] as const)("summarises $settings as “$line”", ({ settings, line }) => {
    expect(autoExportSummaryLine({ ...defaultAutoExport, ...settings, formats: [...settings.formats] }, en)).toBe(line);
  });

  it("names the first chosen format's file in the example beside the recording", () => {
    expect(besideExample(["srt", "pdf"], en)).toBe("interview.mp4 → interview.srt in the same folder");
    expect(besideExample(["normal"], en)).toBe("interview.mp4 → interview.txt in the same folder");
  });
});
