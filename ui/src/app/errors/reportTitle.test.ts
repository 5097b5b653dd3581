import { describe, expect, it } from "vitest";
import { cleanReportLine, FALLBACK_REPORT_TITLE, reportTitle } from "./reportTitle";

describe("cleanReportLine", () => {
  it.each([
    ['  {"fields":{"message":"  disk full  "}}', "disk full"],
    ['{"fields":{"message":42}}', ""],
    ['{"fields":{}}', ""],
    ["{not json", ""],
    ["2026-12-14T18:02:11.532Z ERROR: error: the upload failed", "the upload failed"],
    ["2026-12-14 18:02:11 [warn] Error : no   space left", "no space left"],
    ["info retrying the request", "retrying the request"],
    ["DEBUG:   x", "x"],
    ["panicked at 'index out of bounds', src/main.rs:3", "'index out of bounds', src/main.rs:3"],
    // Words that merely begin like a level word or "error" stay whole.
    ["Errors were found in the file", "Errors were found in the file"],
    ["Information\tlost", "Information lost"],
    ["Boundary error:", "Boundary error:"],
  ])("%j → %j", (line, cleaned) => {
    expect(cleanReportLine(line)).toBe(cleaned);
  });
});

describe("reportTitle", () => {
  it("takes the message of a leading log record", () => {
    expect(reportTitle('{"timestamp":"t","level":"ERROR","fields":{"message":" cannot open the device "}}\nmore')).toBe(
      "cannot open the device",
    );
  });

  it("takes the sentence after a time stamp, level word and error prefix", () => {
    expect(reportTitle("2026-01-05T10:11:12.5Z ERROR: error: The recording stopped\nsecond line")).toBe(
      "The recording stopped",
    );
  });

  it("skips short lines and the excerpt's replacement texts", () => {
    expect(reportTitle("\nERROR: ab\nNo message found\nINVALID JSON\n  {}\nthe real reason")).toBe("the real reason");
  });

  it.each([[""], ["ok\nabc\n   \n"], ["No message found\ninvalid json\nError:"]])(
    "falls back when no line is meaningful (%j)",
    (text) => {
      expect(reportTitle(text)).toBe(FALLBACK_REPORT_TITLE);
    },
  );

  it("cuts a long line to 89 characters without trailing space, plus an ellipsis", () => {
    const line = `${"a".repeat(88)} ${"b".repeat(31)}`; // 120 characters, a space at index 88
    expect(line).toHaveLength(120);
    const title = reportTitle(line);
    expect(title).toBe(`${"a".repeat(88)}…`);
    expect(reportTitle("x".repeat(120))).toBe(`${"x".repeat(89)}…`);
    expect(reportTitle("y".repeat(90))).toBe("y".repeat(90));
  });
});
