// The address that opens the project's new-issue form pre-filled with a report.
import { reportTitle } from "./reportTitle";

/**
 * The new-issue form's address with the report in its query (form encoding, spaces as "+"), or
 * null when this deployment names no form.
 */
export function bugReportLink(formAddress: string, text: string): string | null {
  const base = formAddress.trim();
  if (base === "") return null;
  const title = reportTitle(text);
  const query = new URLSearchParams([
    ["labels", "bug"],
    ["template", "bug_report.yaml"],
    ["title", title],
    ["what-happened", title],
    ["logs", text],
  ]);
  return `${base}?${query.toString()}`;
}
