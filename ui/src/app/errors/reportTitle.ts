// The title of a bug report: the first meaningful line of a text (an error message, a log), with
// time stamps, level words and "error:" prefixes taken off, cut to a length an issue form shows.

export const FALLBACK_REPORT_TITLE = "App reports bug";
const MAX_TITLE_CHARS = 90;
const CUT_TITLE_CHARS = 89;

const TIMESTAMP = /^\d{4}-\d{2}-\d{2}[T ][\d:.]+Z?\s*/;
const LEVEL_WORD = /^(?:\[(?:TRACE|DEBUG|INFO|WARN|ERROR)\]|(?:TRACE|DEBUG|INFO|WARN|ERROR)\b):?\s*/i;
const ERROR_PREFIX = /^(?:error\b|panicked at\b)\s*:?\s*/i;
// The replacement texts of the diagnostics' log excerpt say nothing about the failure.
const MEANINGLESS = new Set(["no message found", "invalid json"]);

/** The `fields.message` of one JSON log record, trimmed; empty when there is none. */
function logRecordMessage(line: string): string {
  try {
    const record: unknown = JSON.parse(line);
    const message = (record as { fields?: { message?: unknown } } | null)?.fields?.message;
    return typeof message === "string" ? message.trim() : "";
  } catch {
    return "";
  }
}

/** One line as it may stand in a title. */
export function cleanReportLine(raw: string): string {
  const line = raw.trim();
  if (line.startsWith("{")) return logRecordMessage(line);
  return line
    .replace(TIMESTAMP, "")
    .replace(LEVEL_WORD, "")
    .replace(ERROR_PREFIX, "")
    .replace(/\s+/g, " ")
    .trim();
}

/** The report title of a text: its first meaningful cleaned line, cut to 90 characters. */
export function reportTitle(text: string): string {
  for (const raw of text.split("\n")) {
    const line = cleanReportLine(raw);
    const chars = Array.from(line);
    if (chars.length <= 3 || MEANINGLESS.has(line.toLowerCase())) continue;
    if (chars.length <= MAX_TITLE_CHARS) return line;
    return `${chars.slice(0, CUT_TITLE_CHARS).join("").trimEnd()}…`;
  }
  return FALLBACK_REPORT_TITLE;
}
