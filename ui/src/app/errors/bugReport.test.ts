import { describe, expect, it } from "vitest";
import { bugReportLink } from "./bugReport";

describe("bugReportLink", () => {
  it("puts the fields in order, form-encoded, with the title of the text", () => {
    const link = bugReportLink("https://example.org/issues/new", "ERROR: The disk is full & gone\n<b>x</b>");
    expect(link).toBe(
      "https://example.org/issues/new?labels=bug&template=bug_report.yaml" +
        "&title=The+disk+is+full+%26+gone&what-happened=The+disk+is+full+%26+gone" +
        "&logs=ERROR%3A+The+disk+is+full+%26+gone%0A%3Cb%3Ex%3C%2Fb%3E",
    );
    const query = new URL(link!).searchParams;
    expect([...query.keys()]).toEqual(["labels", "template", "title", "what-happened", "logs"]);
    expect(query.get("logs")).toBe("ERROR: The disk is full & gone\n<b>x</b>");
  });

  it.each([[""], ["   "]])("is null without a form address (%j)", (address) => {
    expect(bugReportLink(address, "anything")).toBeNull();
  });
});
