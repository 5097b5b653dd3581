// The diagnostics block that goes with a bug report: the build, the machine and the last error
// lines of today's log, folded into the issue form's collapsible markup.
import { errorText } from "../../shell/errors";

export const DEFAULT_MODEL_LINE = "Cloud: ElevenLabs Scribe v2";
const EXCERPT_LINES = 10;

/** Folds a log into a collapsible block of the issue form's markup. */
export function logBlock(content: string): string {
  return ["<details>", "<summary>logs</summary>", "", "```console", content, "```", "</details>"].join("\n") + "\n";
}

function excerptLine(line: string): string {
  let record: unknown;
  try {
    record = JSON.parse(line);
  } catch {
    return "Invalid JSON";
  }
  const message = (record as { fields?: { message?: unknown } } | null)?.fields?.message;
  return typeof message === "string" && message !== "" ? message : "No message found";
}

/** The messages of the last ten log lines that mention "error" (any case), oldest first, as a log block. */
export function errorLogExcerpt(logText: string): string {
  const lines = logText.split("\n").filter((line) => line.toLowerCase().includes("error"));
  return logBlock(lines.slice(-EXCERPT_LINES).map(excerptLine).join("\n"));
}

/** Where the diagnostics come from (the shell's services and backend commands). */
export interface DiagnosticsSources {
  appName(): Promise<string>;
  appVersion(): Promise<string>;
  commitHash(): Promise<string>;
  arch(): Promise<string>;
  platform(): Promise<string>;
  osVersion(): Promise<string>;
  osType(): Promise<string>;
  todaysLog(): Promise<string>;
}

/** The diagnostics text; never fails: a failed query gives "Couldn't collect logs " and the error. */
export async function buildDiagnosticsText(sources: DiagnosticsSources): Promise<string> {
  try {
    const [name, version, commit, arch, platform, osVersion, osType, log] = await Promise.all([
      sources.appName(),
      sources.appVersion(),
      sources.commitHash(),
      sources.arch(),
      sources.platform(),
      sources.osVersion(),
      sources.osType(),
      sources.todaysLog(),
    ]);
    const lines = [
      `App Version: ${name} ${version}`,
      `Commit Hash: ${commit}`,
      `Arch: ${arch}`,
      `Platform: ${platform}`,
      `Kernel Version: ${osVersion}`,
      `OS: ${osType}`,
      `OS Version: ${osVersion}`,
      `Default Model: ${DEFAULT_MODEL_LINE}`,
    ];
    return `${lines.join("\n")}\n\n\n${errorLogExcerpt(log)}`;
  } catch (err) {
    console.error("diagnostics: a query failed:", err);
    return `Couldn't collect logs ${errorText(err)}`;
  }
}
