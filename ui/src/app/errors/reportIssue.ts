// Reporting an issue: the diagnostics of this machine and the new-issue form address of this
// deployment, then the pre-filled form in the system's browser.
import * as shell from "../../shell";
import {
  appName,
  appVersion,
  getLogs,
  openUrl,
  osArch,
  osPlatform,
  osType,
  osVersion,
} from "../../shell/frameServices";
import { bugReportLink } from "./bugReport";
import { buildDiagnosticsText } from "./diagnostics";

/** The diagnostics text of this machine (never fails). */
export function diagnosticsText(): Promise<string> {
  return buildDiagnosticsText({
    appName,
    appVersion,
    commitHash: shell.getCommitHash,
    arch: osArch,
    platform: osPlatform,
    osVersion,
    osType,
    todaysLog: getLogs,
  });
}

/**
 * The new-issue form address from the backend's deployment settings; empty when the deployment
 * names none or the settings can't be read (the report control is then not shown).
 */
export async function bugReportFormAddress(): Promise<string> {
  try {
    return (await shell.getDeploymentSettings()).bugReportUrl ?? "";
  } catch (err) {
    console.error("failed to read the deployment settings:", err);
    return "";
  }
}

/** Opens the pre-filled new-issue form for a text; a refused opening is not reported. */
export async function openBugReport(formAddress: string, text: string): Promise<void> {
  const link = bugReportLink(formAddress, text);
  if (!link) return;
  try {
    await openUrl(link);
  } catch (err) {
    console.error("failed to open the issue form:", err);
  }
}
